#pragma once
#include <cstdint>

#include "platform/files/files.h"

// Bytes moved from one open file to another, as the add copies a finished entry.
namespace vyko {

/// Copies `bytes` bytes from the current position of `from` to the current position of
/// `to`, kCopyBlock bytes per read and write; stops early where `from` ends. A failed read
/// or write ends the program through CHECKIO, a short write as a full disk. Returns the
/// bytes copied.
std::int64_t copy_data(platform::FileVar& from, platform::FileVar& to, std::int64_t bytes);

}  // namespace vyko
