#include "commands/shared/header_walk.h"

#include <array>
#include <cstddef>
#include <optional>

#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files.h"

namespace vyko {

void end_corrupted_archive() {
  end_with_message("\aCompress file is corrupted.  Invalid signature found", 1);
}

void walk_headers(HeaderStep step, const HeaderVisitor& visit) {
  std::int64_t CURLOC = 0;
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  for (;;) {
    std::size_t ACTUALR = 0;
    platform::block_read(INF, bytes.data(), bytes.size(), &ACTUALR);
    CHECKIO(INF);
    if (ACTUALR != kHeaderBytes) return;  // the end of the archive, or a cut-off header

    const FILEHEADER FILEHDR = decode_header(bytes.data());
    if (!has_valid_signature(FILEHDR)) end_corrupted_archive();
    visit(FILEHDR, CURLOC);

    const std::int64_t header_step =
        step == HeaderStep::stated_size ? FILEHDR.HEADERSIZE : std::int64_t{kHeaderBytes};
    // A step that does not move past this header (or out of the 32-bit range) could make
    // the walk go round for ever: the archive is damaged.
    const std::optional<std::int64_t> next =
        next_header_position(CURLOC, header_step, FILEHDR.COMPFILESIZE);
    if (!next) end_corrupted_archive();
    CURLOC = *next;
    platform::seek_file(INF, CURLOC);
    CHECKIO(INF);
  }
}

}  // namespace vyko
