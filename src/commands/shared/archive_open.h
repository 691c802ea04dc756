#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"

// Opening an archive: the open for reading and writing, the advisory lock that keeps the
// readers and the one writer apart, and the test of the signature.
namespace vyko {

/// The result of COMPRESSONEFILE for an archive that does not begin with the signature.
inline constexpr std::uint16_t kNotAnArchive = 999;

enum class ArchiveOpen { opened, absent, not_an_archive };

/// The end of the add command when its archive `path` does not begin with the signature.
[[noreturn]] void end_not_an_archive(const std::string& path);

/// Opens the existing file `path` into `f` for reading and writing and locks it in `mode`
/// (waiting, after a notice, while another process holds a lock that conflicts); when,
/// once locked, the name no longer leads to that file (its writer removed or replaced it),
/// it is opened again. Then reads its first 4 bytes into VYCHECK. opened: they are the
/// signature (`f` open at position 4). not_an_archive: they are not (`f` closed). absent:
/// the open failed (`f` closed, the open's I/O result taken into `*open_result`). A read of
/// fewer than 4 bytes ends the program through CHECKIO.
ArchiveOpen open_archive(platform::FileVar& f, const std::string& path, platform::LockMode mode,
                         std::uint16_t* open_result = nullptr);

/// For the list and extract commands: opens the archive `path` into INF under a shared
/// lock, at position 0 (CHECKIO). When it is not there or not an archive, writes the
/// command's message and returns false.
bool open_archive_to_read(const std::string& path);

}  // namespace vyko
