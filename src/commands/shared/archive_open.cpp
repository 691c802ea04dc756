#include "commands/shared/archive_open.h"

#include <string>

#include "archive/file_header.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/io_result.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// A name that keeps leading to another file once the lock is taken is opened again, but
// not for ever: after this many tries the last file locked is taken.
inline constexpr int kReopenTries = 100;

}  // namespace

std::string open_failure_reason(const std::string& path, std::uint16_t r, bool for_writing) {
  switch (r) {
    case platform::kDosAccessDenied:
      if (for_writing && platform::is_read_only_file(path)) return "it is read-only";
      return for_writing ? "access denied (no write permission, a read-only file system, or "
                           "not a regular file)"
                         : "access denied (no read permission, or not a regular file)";
    case platform::kDosTooManyOpen:
      return "too many open files";
    case platform::kDosNoMemory:
      return "not enough memory";
    case platform::kDosReadFault:
      return "an I/O error of the disk";
    default:
      return "DOS error " + std::to_string(r);
  }
}

bool names_no_file(std::uint16_t open_result) {
  return open_result == platform::kDosFileNotFound || open_result == platform::kDosPathNotFound ||
         open_result == platform::kDosInvalidDrive;
}

std::uint16_t open_locked(platform::FileVar& f, const std::string& path, platform::LockMode mode,
                          int file_mode) {
  for (int tries = 1;; ++tries) {
    platform::assign_file(f, path);
    platform::open_existing(f, file_mode);
    const std::uint16_t r = platform::take_io_result();
    if (r != 0) return r;
    platform::lock_file(f, mode);
    if (tries < kReopenTries && !platform::still_named(f)) continue;
    return 0;
  }
}

ArchiveOpen open_archive(platform::FileVar& f, const std::string& path, platform::LockMode mode,
                         std::uint16_t* open_result) {
  // The readers (a shared lock) only read, so a read-only archive opens for them; the
  // one writer needs write access.
  const bool for_writing = mode != platform::LockMode::shared;
  const std::uint16_t r = open_locked(
      f, path, mode, for_writing ? platform::kFileModeReadWrite : platform::kFileModeRead);
  if (open_result != nullptr) *open_result = r;
  if (r != 0) {
    if (!names_no_file(r)) {
      platform::write_notice("vyko: " + printable(path) + ": cannot be opened for " +
                             (for_writing ? "writing, which adding needs: " : "reading: ") +
                             open_failure_reason(path, r, for_writing));
    }
    return ArchiveOpen::absent;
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

std::optional<std::int64_t> open_archive_to_read(const std::string& path) {
  std::uint16_t open_result = 0;
  switch (open_archive(INF, path, platform::LockMode::shared, &open_result)) {
    case ArchiveOpen::absent:
      // "Not found" only when it is not there; any other failure is the I/O error it is.
      if (!names_no_file(open_result)) {
        platform::set_io_result(open_result);
        CHECKIO(INF);
      }
      write_problem(" \aRequested file: " + path + " not found");
      return std::nullopt;
    case ArchiveOpen::not_an_archive:
      write_problem("\aFile: " + path + " is not a valid compress file");
      return std::nullopt;
    case ArchiveOpen::opened:
      break;
  }
  platform::seek_file(INF, 0);
  const std::int64_t size = platform::file_size(INF);
  CHECKIO(INF);
  return size;
}

}  // namespace vyko
