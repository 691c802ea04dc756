#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The archive's entry header: 122 bytes, little-endian, written and read field by field.
// The archive, the header and the stream are described in docs/format.md.
namespace vyko {

using ARRAY4 = std::array<char, 4>;

inline constexpr std::size_t kHeaderBytes = 122;
inline constexpr ARRAY4 VALIDSIG = {'V', 'Y', 'v', 'y'};
inline constexpr std::uint8_t PGMRELLVL = 10;
/// The one HEADERTYPE this program knows: the entry of a file.
inline constexpr std::uint8_t kFileHeaderType = 1;
inline constexpr std::uint8_t COMPRESSED = 1;
inline constexpr std::uint8_t UNCOMPRESSED = 0;
inline constexpr std::size_t kPathnameMaxChars = 67;  // DirStr

/// The first 4 bytes of an archive, as a command read them.
extern ARRAY4 VYCHECK;

struct FILEHEADER {
  ARRAY4 SIGNATURE{};                       // 0: "VYvy"
  std::uint8_t RELEASELEVEL = 0;            // 4
  std::uint8_t HEADERTYPE = 0;              // 5
  std::uint16_t HEADERSIZE = 0;             // 6
  std::uint16_t USERINFO = 0;               // 8
  std::uint16_t RESERVED1 = 0;              // 10
  std::int32_t RESERVED2 = 0;               // 12
  std::array<std::uint8_t, 8> RESERVED3{};  // 16
  std::uint8_t COMPRESSTYPE = 0;            // 24
  std::int32_t ORIGFILESIZE = 0;            // 25
  std::int32_t COMPFILESIZE = 0;            // 29
  std::uint16_t FILEATTR = 0;               // 33
  std::int32_t FILEDATE = 0;                // 35: low word time, high word date
  std::uint16_t FILECRC = 0;                // 39
  std::array<std::uint8_t, 13> FILENAME{};  // 41: STRING12, length byte first
  std::array<std::uint8_t, 68> PATHNAME{};  // 54: DirStr, length byte first
};

/// The 122 bytes of `h`, field by field.
std::array<std::uint8_t, kHeaderBytes> encode_header(const FILEHEADER& h);
/// The header held in 122 bytes.
FILEHEADER decode_header(const std::uint8_t* bytes);

/// Fills all of `field` with blanks, then stores `s` (cut to the field) length-prefixed.
template <std::size_t N>
void set_blank_padded(std::array<std::uint8_t, N>& field, std::string_view s) {
  field.fill(0x20);
  std::size_t n = s.size() < N - 1 ? s.size() : N - 1;
  field[0] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) field[i + 1] = static_cast<std::uint8_t>(s[i]);
}

/// The characters of a length-prefixed field; a length byte beyond the field is
/// taken as the whole field.
template <std::size_t N>
std::string field_string(const std::array<std::uint8_t, N>& field) {
  std::size_t n = field[0] < N - 1 ? field[0] : N - 1;
  return std::string(reinterpret_cast<const char*>(field.data() + 1), n);
}

/// True when the signature is VALIDSIG.
inline bool has_valid_signature(const FILEHEADER& h) {
  return h.SIGNATURE == VALIDSIG;
}

/// The position of the next header after the one at `pos` (32-bit arithmetic), stepping
/// `header_step` (HEADERSIZE for the list, 122 for extract) plus COMPFILESIZE. Empty when
/// the step does not move past the header just read (a negative size, a header size
/// too small) or leaves the 32-bit range: a damaged archive.
std::optional<std::int64_t> next_header_position(std::int64_t pos, std::int64_t header_step,
                                                 std::int32_t compfilesize);

}  // namespace vyko
