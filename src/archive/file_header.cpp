/*
 * Converts entry headers between FILEHEADER and their 122-byte archive form, and works out where
 * the next header starts. Encoding and decoding go through one shared table of offsets, so a
 * header that is encoded and then decoded comes back with the same field values. Neither direction
 * validates anything; signature, type and sizes are left to the caller.
 */
#include "archive/file_header.h"

#include <cstdint>

#include "archive/little_endian.h"

namespace vyko {

ARRAY4 VYCHECK{};

namespace {

// Little-endian field access at named offsets.
void put16(std::uint8_t* p, std::uint16_t v) {
  store16(p, v);
}
// The cast keeps the bit pattern, so -1 is stored as FF FF FF FF and get32 turns it back into -1.
void put32(std::uint8_t* p, std::int32_t v) {
  store32(p, static_cast<std::uint32_t>(v));
}
std::uint16_t get16(const std::uint8_t* p) {
  return load16(p);
}
std::int32_t get32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(load32(p));
}

template <std::size_t N>
void put_bytes(std::uint8_t* p, const std::array<std::uint8_t, N>& a) {
  for (std::size_t i = 0; i < N; ++i) p[i] = a[i];
}
template <std::size_t N>
void get_bytes(const std::uint8_t* p, std::array<std::uint8_t, N>& a) {
  for (std::size_t i = 0; i < N; ++i) a[i] = p[i];
}

namespace off {
// Fields are packed without gaps, so ORIGFILESIZE sits at odd offset 25. The struct may hold
// padding there, which is why it is never copied as a whole.
constexpr std::size_t SIGNATURE = 0, RELEASELEVEL = 4, HEADERTYPE = 5, HEADERSIZE = 6, USERINFO = 8,
                      RESERVED1 = 10, RESERVED2 = 12, RESERVED3 = 16, COMPRESSTYPE = 24,
                      ORIGFILESIZE = 25, COMPFILESIZE = 29, FILEATTR = 33, FILEDATE = 35,
                      FILECRC = 39, FILENAME = 41, PATHNAME = 54;
}  // namespace off
// 54 + 68 = 122 pins only the end of the table; a wrong inner offset would still compile.
static_assert(off::PATHNAME + 68 == kHeaderBytes);

}  // namespace

std::array<std::uint8_t, kHeaderBytes> encode_header(const FILEHEADER& h) {
  std::array<std::uint8_t, kHeaderBytes> b{};
  for (std::size_t i = 0; i < 4; ++i)
    b[off::SIGNATURE + i] = static_cast<std::uint8_t>(h.SIGNATURE[i]);
  b[off::RELEASELEVEL] = h.RELEASELEVEL;
  b[off::HEADERTYPE] = h.HEADERTYPE;
  put16(&b[off::HEADERSIZE], h.HEADERSIZE);
  put16(&b[off::USERINFO], h.USERINFO);
  put16(&b[off::RESERVED1], h.RESERVED1);
  put32(&b[off::RESERVED2], h.RESERVED2);
  put_bytes(&b[off::RESERVED3], h.RESERVED3);
  b[off::COMPRESSTYPE] = h.COMPRESSTYPE;
  put32(&b[off::ORIGFILESIZE], h.ORIGFILESIZE);
  put32(&b[off::COMPFILESIZE], h.COMPFILESIZE);
  put16(&b[off::FILEATTR], h.FILEATTR);
  put32(&b[off::FILEDATE], h.FILEDATE);
  put16(&b[off::FILECRC], h.FILECRC);
  put_bytes(&b[off::FILENAME], h.FILENAME);
  put_bytes(&b[off::PATHNAME], h.PATHNAME);
  return b;
}

// `b` must point to at least kHeaderBytes readable bytes, as no length is passed.
FILEHEADER decode_header(const std::uint8_t* b) {
  FILEHEADER h;
  for (std::size_t i = 0; i < 4; ++i) h.SIGNATURE[i] = static_cast<char>(b[off::SIGNATURE + i]);
  h.RELEASELEVEL = b[off::RELEASELEVEL];
  h.HEADERTYPE = b[off::HEADERTYPE];
  h.HEADERSIZE = get16(&b[off::HEADERSIZE]);
  h.USERINFO = get16(&b[off::USERINFO]);
  h.RESERVED1 = get16(&b[off::RESERVED1]);
  h.RESERVED2 = get32(&b[off::RESERVED2]);
  get_bytes(&b[off::RESERVED3], h.RESERVED3);
  h.COMPRESSTYPE = b[off::COMPRESSTYPE];
  h.ORIGFILESIZE = get32(&b[off::ORIGFILESIZE]);
  h.COMPFILESIZE = get32(&b[off::COMPFILESIZE]);
  h.FILEATTR = get16(&b[off::FILEATTR]);
  h.FILEDATE = get32(&b[off::FILEDATE]);
  h.FILECRC = get16(&b[off::FILECRC]);
  get_bytes(&b[off::FILENAME], h.FILENAME);
  get_bytes(&b[off::PATHNAME], h.PATHNAME);
  return h;
}

std::optional<std::int64_t> next_header_position(std::int64_t pos, std::int64_t header_step,
                                                 std::int32_t compfilesize) {
  // Summed in 64 bits, so a large COMPFILESIZE cannot wrap before the checks below.
  const std::int64_t next = pos + header_step + compfilesize;
  // From pos 0 with step 122, size 0 gives 122 and passes, while size -1 gives 121 and is refused.
  // Each accepted step thus advances at least 122 bytes, so a walk cannot loop.
  if (next < pos + static_cast<std::int64_t>(kHeaderBytes)) return std::nullopt;
  if (next > INT32_MAX) return std::nullopt;
  return next;
}

}  // namespace vyko
