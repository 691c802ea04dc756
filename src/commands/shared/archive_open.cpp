#include "commands/shared/archive_open.h"

#include <string>

#include "archive/file_header.h"
#include "console/console.h"
#include "platform/files/io_result.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// A name that keeps leading to another file once the lock is taken is opened again, but
// not for ever: after this many tries the last file locked is taken.
inline constexpr int kReopenTries = 100;

}  // namespace

bool names_no_file(std::uint16_t open_result) {
  return open_result == platform::kDosFileNotFound || open_result == platform::kDosPathNotFound ||
         open_result == platform::kDosInvalidDrive;
}

platform::IoFailure open_locked(platform::FileVar& f, const std::string& path,
                                platform::LockMode mode, int file_mode,
                                platform::NameReading reading) {
  for (int tries = 1;; ++tries) {
    platform::assign_file(f, path, reading);
    platform::open_existing(f, file_mode);
    const platform::IoFailure failed = platform::take_io_failure();
    if (failed.result != 0) return failed;
    platform::lock_file(f, mode);
    if (tries < kReopenTries && !platform::still_named(f)) continue;
    return {};
  }
}

ArchiveOpen open_archive(platform::FileVar& f, const std::string& path, platform::LockMode mode,
                         platform::IoFailure* open_failure) {
  // The readers (a shared lock) only read, so a read-only archive opens for them; the
  // one writer needs write access.
  const bool for_writing = mode != platform::LockMode::shared;
  const platform::IoFailure failed = open_locked(
      f, path, mode, for_writing ? platform::kFileModeReadWrite : platform::kFileModeRead);
  if (open_failure != nullptr) *open_failure = failed;
  if (failed.result != 0) return ArchiveOpen::absent;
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

std::optional<std::int64_t> open_archive_to_read(platform::FileVar& archive,
                                                 const std::string& path) {
  platform::IoFailure open_failure;
  switch (open_archive(archive, path, platform::LockMode::shared, &open_failure)) {
    case ArchiveOpen::absent:
      // "Not found" only when it is not there; any other failure is the I/O error it is.
      if (!names_no_file(open_failure.result)) {
        platform::set_io_failure(open_failure);
        CHECKIO(archive);
      }
      write_problem(" \aRequested file: " + path + " not found");
      return std::nullopt;
    case ArchiveOpen::not_an_archive:
      write_problem("\aFile: " + path + " is not a valid compress file");
      return std::nullopt;
    case ArchiveOpen::opened:
      break;
  }
  platform::seek_file(archive, 0);
  const std::int64_t size = platform::file_size(archive);
  CHECKIO(archive);
  return size;
}

}  // namespace vyko
