#include "commands/shared/entry_data.h"

#include <vector>

#include "commands/shared/copy_data.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "engine/engine.h"
#include "platform/text/text_output.h"

namespace vyko {

namespace {

// restore_data, or with no `out` the check: the bytes counted and their CRC taken.
RestoredData restore_into(platform::FileVar& archive, platform::FileVar* out,
                          const FILEHEADER& FILEHDR, std::int64_t CURLOC, bool quiet_failure) {
  const std::int64_t data_pos = CURLOC + static_cast<std::int64_t>(kHeaderBytes);
  RestoredData done;
  done.R = kEngineOk;
  if (FILEHDR.COMPRESSTYPE == COMPRESSED) {
    // The table block the engine's interface asks for (LZWH2 bytes); the engine keeps its
    // tables in storage of its own and leaves the block untouched.
    static std::vector<std::uint8_t> table(LZWH2);
    // A caller that reports failures itself keeps the engine's own report off standard
    // output, which may carry its lines or the restored bytes.
    const int text_fd = platform::output_fd();
    if (quiet_failure) platform::set_output_fd(2);
    done.R =
        decompress_file_at(platform::file_handle(archive),
                           out != nullptr ? platform::file_handle(*out) : kDiscardOutput,
                           static_cast<std::int32_t>(data_pos), &RETURNR, table.data(), LZWBITS);
    if (quiet_failure) platform::set_output_fd(text_fd);
    if (done.R == kEngineOk) {
      done.crc = RETURNR.FILECRC;
      done.size = static_cast<std::uint32_t>(RETURNR.FILESIZE);
    } else {
      done.failed = quiet_failure;
    }
    return done;
  }
  platform::seek_file(archive, data_pos);
  if (!quiet_failure) CHECKIO(archive);
  bool* failed = quiet_failure ? &done.failed : nullptr;
  done.size = out != nullptr ? copy_data(archive, *out, FILEHDR.ORIGFILESIZE, &done.crc, failed)
                             : read_data(archive, FILEHDR.ORIGFILESIZE, &done.crc, failed);
  return done;
}

}  // namespace

RestoredData restore_data(platform::FileVar& archive, platform::FileVar& out,
                          const FILEHEADER& FILEHDR, std::int64_t CURLOC, bool quiet_failure) {
  return restore_into(archive, &out, FILEHDR, CURLOC, quiet_failure);
}

RestoredData check_data(platform::FileVar& archive, const FILEHEADER& FILEHDR,
                        std::int64_t CURLOC) {
  return restore_into(archive, nullptr, FILEHDR, CURLOC, true);
}

}  // namespace vyko
