#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "archive/file_header.h"
#include "commands/shared/entry_data.h"
#include "platform/files/files.h"

// Checking one entry without writing it anywhere: its data decoded (or read, when stored),
// only counted and its CRC taken, then compared with the header.
namespace vyko {

/// What is wrong with the header FILEHDR itself, in words (an unknown header type, a header
/// size other than 122, which the list cannot pass); nothing when every reader takes it.
std::optional<std::string> header_problem(const FILEHEADER& FILEHDR);

/// What is wrong with the entry FILEHDR whose header is at CURLOC in the archive open in
/// INF (`archive_size` bytes long), in words; nothing when it is sound: a known type, data
/// within the archive, and as many bytes with the CRC the header states. Never ends the program.
std::optional<std::string> entry_problem(const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                                         std::int64_t archive_size);

/// What differs between the data restored and what its header states (the size first,
/// then the CRC), in words; nothing when they agree.
std::optional<std::string> data_problem(const RestoredData& done, const FILEHEADER& FILEHDR);

}  // namespace vyko
