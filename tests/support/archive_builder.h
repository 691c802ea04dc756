#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_header.h"

// Archives built byte by byte in tests: headers from FILEHEADER values, data as given,
// so that damaged and odd archives are as easy to make as sound ones.
namespace vyko::test {

/// One entry: its header and the data bytes that follow it.
struct ArchiveEntry {
  FILEHEADER header;
  std::string data;
};

/// A header as the add command fills it: signature, release level 10, header type 1,
/// header size 122, archive attribute, `name` and `path` blank-padded; sizes, CRC and
/// time stamp as given.
FILEHEADER entry_header(std::string_view name, std::uint8_t type, std::int32_t orig,
                        std::int32_t comp, std::uint16_t crc, std::uint32_t stamp,
                        std::string_view path = "/HOME/");
/// A stored entry holding `data` unchanged, with its CRC.
ArchiveEntry stored_entry(std::string_view name, std::string_view data, std::uint32_t stamp);
/// A compressed entry holding `data` (at most 254 bytes) as a stream of literal codes.
ArchiveEntry literal_lzw_entry(std::string_view name, std::string_view data, std::uint32_t stamp);

/// What the readers write at a header without the signature before they end.
inline const std::string CORRUPTED_ARCHIVE =
    "\r\n\aCompress file is corrupted.  Invalid signature found\r\n\r\n";
/// `archive` with the signature of the header at `header_at` broken.
std::string with_broken_signature(std::string archive, std::size_t header_at);
/// `e` with a COMPFILESIZE that steps back onto its own header (-122).
ArchiveEntry stepping_back(ArchiveEntry e);

/// One entry read back from an archive.
struct ReadEntry {
  FILEHEADER header;
  std::string raw_header;  // the 122 bytes
  std::string data;
};
/// The entries of `archive` (bytes), walking 122 + COMPFILESIZE; nothing when it ends
/// inside a header or its data, or a size is negative. Signatures are not looked at.
std::optional<std::vector<ReadEntry>> parse_entries(const std::string& archive);

/// The 122 bytes of a header.
std::string header_bytes(const FILEHEADER& h);
/// Each entry's header followed by its data, back to back.
std::string archive_bytes(const std::vector<ArchiveEntry>& entries);

/// An LZW stream of `data` (at most 254 bytes) in literal codes only: the clear code,
/// one 9-bit code per byte, the end code, packed least significant bit first.
std::string literal_lzw_stream(std::string_view data);
/// CRC-16/XMODEM of `data`, computed bit by bit.
std::uint16_t crc16_xmodem(std::string_view data);
/// A packed DOS time stamp.
std::uint32_t dos_stamp(int year, int month, int day, int hour, int minute, int second);

}  // namespace vyko::test
