#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "archive/file_header.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"

// Opening an archive: the open (for reading by the readers, for reading and writing by the
// add), the advisory lock that keeps the readers and the one writer apart, and the test of
// the signature.
namespace vyko {

/// The result of COMPRESSONEFILE for an archive that does not begin with the signature.
inline constexpr std::uint16_t kNotAnArchive = 999;

enum class ArchiveOpen { opened, absent, not_an_archive };

/// The end of the add command when its archive `path` does not begin with the signature.
[[noreturn]] void end_not_an_archive(const std::string& path);

/// Opens the existing file `path` into `f` and locks it in `mode`: for reading under a
/// shared lock, for reading and writing under any other (waiting, after a notice, while
/// another process holds a lock that conflicts); when,
/// once locked, the name no longer leads to that file (its writer removed or replaced it),
/// it is opened again. Then reads its first 4 bytes into VYCHECK. opened: they are the
/// signature (`f` open at position 4). not_an_archive: they are not (`f` closed). absent:
/// the open failed (`f` closed, the open's failure, with the host's reason, taken into
/// `*open_failure`). A read of fewer than 4 bytes ends the program through CHECKIO.
ArchiveOpen open_archive(platform::FileVar& f, const std::string& path, platform::LockMode mode,
                         platform::IoFailure* open_failure = nullptr);

/// True when an open that ended with `open_result` found no file of that name (no such
/// file, directory or drive), rather than one it could not open.
bool names_no_file(std::uint16_t open_result);

/// The open of open_archive without its signature test: opens the existing file `path`
/// (read as `reading` says) into `f` in `file_mode` and locks it in `mode`, opening it again
/// while its name leads to another file once locked. Returns the open's failure (result 0:
/// `f` open at position 0; otherwise `f` closed). Leaves nothing pending.
platform::IoFailure open_locked(platform::FileVar& f, const std::string& path,
                                platform::LockMode mode, int file_mode,
                                platform::NameReading reading = platform::NameReading::dos);

/// For the list and extract commands: opens the archive `path` for reading into `archive`
/// (INF, for them) under a shared lock, at position 0 (CHECKIO), and returns its size, read
/// once the lock is taken (no add changes it from then on). When no such file is there or
/// it is not an archive, writes the command's message and returns nothing. A file that is
/// there but cannot be opened, or whose size cannot be read, ends the program through
/// CHECKIO.
std::optional<std::int64_t> open_archive_to_read(platform::FileVar& archive,
                                                 const std::string& path);

}  // namespace vyko
