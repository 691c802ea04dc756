/*
 * Follows an archive's headers from one to the next and records where and why the chain ends,
 * leaving the caller to decide what that means. A data overrun is not seen during the walk itself:
 * the step lands beyond the file, the next read gets nothing, and the stop looks like a normal
 * end. chain_words and chain_damage_offset therefore compare the stop with the archive's size,
 * while report_cut_entry makes the same test for one entry at a time.
 */
#include "commands/shared/chain_walk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/shared/entry/verdict.h"
#include "platform/files/io_result.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {

ChainStop walk_chain(platform::FileVar& f, HeaderStep step, const HeaderVisitor& visit,
                     std::int64_t from) {
  ChainStop stop;
  stop.at = from;
  // An alias, so moving CURLOC also moves the offset that `ended` returns.
  std::int64_t& CURLOC = stop.at;
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  const auto ended = [&stop](ChainEnd what) {
    stop.what = what;
    return stop;
  };
  for (;;) {
    std::size_t ACTUALR = 0;
    platform::block_read_at(f, bytes.data(), bytes.size(), CURLOC, &ACTUALR);
    // Tested before the byte count, or a failed read that delivered nothing would pass for the end
    // of the file.
    if (platform::io_result_pending()) return ended(ChainEnd::read_error);
    if (ACTUALR == 0) return ended(ChainEnd::end_of_file);
    if (ACTUALR != kHeaderBytes) return ended(ChainEnd::cut_header);

    const FILEHEADER FILEHDR = decode_header(bytes.data());
    if (!has_valid_signature(FILEHDR)) return ended(ChainEnd::no_signature);
    // Set before the step is worked out, so a bad_step stop still names the header just visited.
    stop.last = CURLOC;
    visit(FILEHDR, CURLOC);

    const std::int64_t header_step =
        step == HeaderStep::stated_size ? FILEHDR.HEADERSIZE : std::int64_t{kHeaderBytes};
    // With a step of 122 and 1000 data bytes, a header at 0 leads to 1122.
    const std::optional<std::int64_t> next =
        next_header_position(CURLOC, header_step, FILEHDR.COMPFILESIZE);
    if (!next) return ended(ChainEnd::bad_step);
    CURLOC = *next;
  }
}

std::string chain_words(const ChainStop& stop, std::int64_t archive_size) {
  const std::string at = " at offset " + std::to_string(stop.at);
  switch (stop.what) {
    case ChainEnd::end_of_file:
      // A stop at 1122 in an archive of 1100 bytes reports 22 bytes missing.
      if (stop.at <= archive_size) return "";
      return "the data of the entry at offset " + std::to_string(stop.last) +
             " runs past the end of the archive (" + std::to_string(stop.at - archive_size) +
             " bytes missing)";
    case ChainEnd::cut_header:
      return "header cut off" + at + " (" + std::to_string(archive_size - stop.at) + " bytes left)";
    case ChainEnd::no_signature:
      return "no signature" + at;
    case ChainEnd::bad_step:
      return "entry sizes that lead nowhere" + at;
    case ChainEnd::read_error:
      return "read error" + at;
  }
  return "";
}

std::int64_t chain_damage_offset(const ChainStop& stop, std::int64_t archive_size) {
  return stop.what == ChainEnd::end_of_file && stop.at > archive_size ? stop.last : stop.at;
}

bool report_cut_entry(const FILEHEADER& FILEHDR, std::int64_t data_pos, std::int64_t data_bytes,
                      std::int64_t archive_size) {
  if (data_pos + data_bytes <= archive_size) return false;
  platform::notice(platform::console_text(field_string(FILEHDR.FILENAME)) + ": " +
                   cut_words(data_pos, data_bytes, archive_size));
  return true;
}

}  // namespace vyko
