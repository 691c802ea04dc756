/*
 * Builds archives in memory for tests and takes them apart again. An entry pairs a header with its
 * data; archive_bytes encodes the headers and joins the pieces, and parse_entries walks such bytes
 * by the sizes the headers give. Damage is done either to an entry before it is encoded or to the
 * finished bytes, so that one field can be wrong while the rest stays sound.
 */
#include "support/archive_builder.h"

#include <stdexcept>

#include "support/code_stream.h"

namespace vyko::test {

FILEHEADER entry_header(std::string_view name, std::uint8_t type, std::int32_t orig,
                        std::int32_t comp, std::uint16_t crc, std::uint32_t stamp,
                        std::string_view path) {
  FILEHEADER h;
  h.SIGNATURE = VALIDSIG;
  h.RELEASELEVEL = PGMRELLVL;
  h.HEADERTYPE = 1;
  h.HEADERSIZE = static_cast<std::uint16_t>(kHeaderBytes);
  h.COMPRESSTYPE = type;
  h.ORIGFILESIZE = orig;
  h.COMPFILESIZE = comp;
  h.FILEATTR = 0x20;
  // The cast keeps the bit pattern: stamps from 2044 on have the top bit set and become negative
  // here.
  h.FILEDATE = static_cast<std::int32_t>(stamp);
  h.FILECRC = crc;
  set_blank_padded(h.FILENAME, name);
  set_blank_padded(h.PATHNAME, path);
  return h;
}

ArchiveEntry stored_entry(std::string_view name, std::string_view data, std::uint32_t stamp) {
  const auto n = static_cast<std::int32_t>(data.size());
  return {entry_header(name, UNCOMPRESSED, n, n, crc16_xmodem(data), stamp), std::string(data)};
}

ArchiveEntry literal_lzw_entry(std::string_view name, std::string_view data, std::uint32_t stamp) {
  std::string stream = literal_lzw_stream(data);
  // The members of a braced list are evaluated in order, so stream.size() is read before the move
  // below empties the stream. The CRC covers the plain data, not the codes.
  return {entry_header(name, COMPRESSED, static_cast<std::int32_t>(data.size()),
                       static_cast<std::int32_t>(stream.size()), crc16_xmodem(data), stamp),
          std::move(stream)};
}

std::string with_broken_signature(std::string archive, std::size_t header_at) {
  // at() throws std::out_of_range when the archive is too short for this header.
  archive.at(header_at + 3) = 'X';
  return archive;
}

ArchiveEntry stepping_back(ArchiveEntry e) {
  // A reader that advances by 122 + COMPFILESIZE then moves 122 - 122 = 0 bytes and meets the same
  // header again.
  e.header.COMPFILESIZE = -static_cast<std::int32_t>(kHeaderBytes);
  return e;
}

std::optional<std::vector<ReadEntry>> parse_entries(const std::string& archive) {
  std::vector<ReadEntry> entries;
  std::size_t pos = 0;
  while (pos < archive.size()) {
    if (archive.size() - pos < kHeaderBytes) return std::nullopt;
    ReadEntry e;
    e.raw_header = archive.substr(pos, kHeaderBytes);
    e.header = decode_header(reinterpret_cast<const std::uint8_t*>(e.raw_header.data()));
    const auto n = static_cast<std::size_t>(e.header.COMPFILESIZE);
    // The sign is tested first, because a negative size has become a huge n. Subtracting from the
    // archive size instead of adding to pos keeps the comparison from overflowing.
    if (e.header.COMPFILESIZE < 0 || archive.size() - pos - kHeaderBytes < n) return std::nullopt;
    e.data = archive.substr(pos + kHeaderBytes, n);
    pos += kHeaderBytes + n;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string header_bytes(const FILEHEADER& h) {
  const auto b = encode_header(h);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string archive_bytes(const std::vector<ArchiveEntry>& entries) {
  std::string s;
  for (const auto& e : entries) s += header_bytes(e.header) + e.data;
  return s;
}

std::string literal_lzw_stream(std::string_view data) {
  // Up to 254 data codes after a clear code all stand at 9 bits, the end code too.
  if (data.size() > 254) throw std::invalid_argument("literal_lzw_stream: at most 254 bytes");
  // "AB" becomes 256, 65, 66, 257: 36 bits, so 5 bytes.
  std::vector<unsigned> codes{256};
  for (unsigned char c : data) codes.push_back(c);
  codes.push_back(257);
  return pack_codes(codes);
}

std::uint16_t crc16_xmodem(std::string_view data) {
  std::uint16_t crc = 0;
  for (unsigned char c : data) {
    // Each byte enters at the top of the register. A single byte 0x01 gives 0x0100, seven shifts
    // make it 0x8000, and the eighth shifts the bit out and leaves 0x1021.
    crc = static_cast<std::uint16_t>(crc ^ (c << 8));
    for (int i = 0; i < 8; ++i) {
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::uint32_t dos_stamp(int year, int month, int day, int hour, int minute, int second) {
  // 2024-03-15 12:30:46 gives the date 0x586F and the time 0x63D7, so 0x586F63D7. Seconds are
  // halved: 47 gives the same stamp. The fields are not range-checked.
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

}  // namespace vyko::test
