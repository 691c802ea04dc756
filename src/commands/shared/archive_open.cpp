#include "commands/shared/archive_open.h"

#include "archive/file_header.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/io_result.h"
#include "platform/text_output.h"

namespace vyko {
namespace {

// A name that keeps leading to another file once the lock is taken is opened again, but
// not for ever: after this many tries the last file locked is taken.
inline constexpr int kReopenTries = 100;

}  // namespace

ArchiveOpen open_archive(platform::FileVar& f, const std::string& path, platform::LockMode mode,
                         std::uint16_t* open_result) {
  for (int tries = 1;; ++tries) {
    platform::assign_file(f, path);
    platform::open_existing(f, platform::kFileModeReadWrite);
    const std::uint16_t r = platform::take_io_result();
    if (open_result != nullptr) *open_result = r;
    if (r != 0) return ArchiveOpen::absent;
    platform::lock_file(f, mode);
    if (tries < kReopenTries && !platform::still_named(f)) continue;
    break;
  }
  platform::block_read(f, VYCHECK.data(), VYCHECK.size());
  CHECKIO(f);
  if (VYCHECK != VALIDSIG) {
    platform::close_quietly(f);
    return ArchiveOpen::not_an_archive;
  }
  return ArchiveOpen::opened;
}

void end_not_an_archive(const std::string& path) {
  end_with_message("\aOutput file: " + path + " is not a valid compress file", 1);
}

bool open_archive_to_read(const std::string& path) {
  switch (open_archive(INF, path, platform::LockMode::shared)) {
    case ArchiveOpen::absent:
      write_problem(" \aRequested file: " + path + " not found");
      return false;
    case ArchiveOpen::not_an_archive:
      write_problem("\aFile: " + path + " is not a valid compress file");
      return false;
    case ArchiveOpen::opened:
      break;
  }
  platform::seek_file(INF, 0);
  CHECKIO(INF);
  return true;
}

}  // namespace vyko
