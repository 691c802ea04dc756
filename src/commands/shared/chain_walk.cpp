#include "commands/shared/chain_walk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/io_result.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {

ChainStop walk_chain(platform::FileVar& f, HeaderStep step, const HeaderVisitor& visit) {
  ChainStop stop;
  std::int64_t& CURLOC = stop.at;
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  const auto ended = [&stop](ChainEnd what) {
    stop.what = what;
    return stop;
  };
  for (;;) {
    std::size_t ACTUALR = 0;
    platform::block_read_at(f, bytes.data(), bytes.size(), CURLOC, &ACTUALR);
    if (platform::io_result_pending()) return ended(ChainEnd::read_error);
    if (ACTUALR == 0) return ended(ChainEnd::end_of_file);
    if (ACTUALR != kHeaderBytes) return ended(ChainEnd::cut_header);

    const FILEHEADER FILEHDR = decode_header(bytes.data());
    if (!has_valid_signature(FILEHDR)) return ended(ChainEnd::no_signature);
    stop.last = CURLOC;
    visit(FILEHDR, CURLOC);

    const std::int64_t header_step =
        step == HeaderStep::stated_size ? FILEHDR.HEADERSIZE : std::int64_t{kHeaderBytes};
    const std::optional<std::int64_t> next =
        next_header_position(CURLOC, header_step, FILEHDR.COMPFILESIZE);
    if (!next) return ended(ChainEnd::bad_step);
    CURLOC = *next;
  }
}

bool data_within(std::int64_t data_pos, std::int64_t data_bytes, std::int64_t archive_size) {
  return data_pos + data_bytes <= archive_size;
}

bool report_cut_entry(const FILEHEADER& FILEHDR, std::int64_t data_pos, std::int64_t data_bytes,
                      std::int64_t archive_size) {
  if (data_within(data_pos, data_bytes, archive_size)) return false;
  const std::int64_t there = archive_size > data_pos ? archive_size - data_pos : 0;
  platform::notice(platform::console_text(field_string(FILEHDR.FILENAME)) +
                   ": the archive ends inside this entry: " + std::to_string(there) + " of its " +
                   std::to_string(data_bytes) + " bytes of data are there");
  return true;
}

bool entry_data_fits(const FILEHEADER& FILEHDR, std::int64_t CURLOC, std::int64_t archive_size) {
  const std::int64_t data_pos = CURLOC + static_cast<std::int64_t>(kHeaderBytes);
  return FILEHDR.COMPFILESIZE >= 0 && data_pos <= INT32_MAX &&
         data_within(data_pos, FILEHDR.COMPFILESIZE, archive_size);
}

}  // namespace vyko
