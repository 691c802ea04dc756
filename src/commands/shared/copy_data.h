#pragma once
#include <cstdint>

#include "platform/files/files.h"

// Stored data moved from one open file to another, as add and extract copy it.
namespace vyko {

/// Copies `bytes` bytes from the current position of `from` to the current position of
/// `to`, kCopyBlock bytes per read and write; stops early where `from` ends. A failed read
/// or write ends the program through CHECKIO, a short write as a full disk; with `failed`,
/// either sets *failed instead (the I/O result left pending, or none for a short write) and
/// the copy stops. Returns the bytes copied; with `crc`, feeds them to the CRC-16 register
/// there.
std::int64_t copy_data(platform::FileVar& from, platform::FileVar& to, std::int64_t bytes,
                       std::uint16_t* crc = nullptr, bool* failed = nullptr);

/// copy_data without a destination: the same reads, counted and fed to the CRC, and no write.
std::int64_t read_data(platform::FileVar& from, std::int64_t bytes, std::uint16_t* crc,
                       bool* failed);

}  // namespace vyko
