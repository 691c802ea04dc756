#pragma once
#include <cstdint>

// The two error indications of the file layer: the pending I/O result of the last file
// or directory operation (reading clears it), and the DOS-service status left by the
// last directory search, attribute or time-stamp service (reading keeps it).
namespace vyko::platform {

inline constexpr std::uint16_t DOS_FILE_NOT_FOUND = 2;
inline constexpr std::uint16_t DOS_PATH_NOT_FOUND = 3;
inline constexpr std::uint16_t DOS_TOO_MANY_OPEN = 4;
inline constexpr std::uint16_t DOS_ACCESS_DENIED = 5;
inline constexpr std::uint16_t DOS_INVALID_HANDLE = 6;
inline constexpr std::uint16_t DOS_NO_MEMORY = 8;
inline constexpr std::uint16_t DOS_INVALID_DRIVE = 15;
inline constexpr std::uint16_t DOS_NO_MORE_FILES = 18;
inline constexpr std::uint16_t DOS_WRITE_FAULT = 29;
inline constexpr std::uint16_t DOS_READ_FAULT = 30;
inline constexpr std::uint16_t DOS_GENERAL_FAILURE = 31;
inline constexpr std::uint16_t IO_SHORT_READ = 100;
inline constexpr std::uint16_t IO_SHORT_WRITE = 101;
inline constexpr std::uint16_t IO_FILE_NOT_OPEN = 103;

/// The pending I/O result; reading it clears it.
std::uint16_t take_io_result();
/// Sets the pending I/O result unless one is already pending (the first error stays).
void set_io_result(std::uint16_t r);
/// True while an I/O result is pending (without clearing it).
bool io_result_pending();
/// The DOS-service status; reading does not clear it.
std::uint16_t dos_error();
void set_dos_error(std::uint16_t e);
/// The DOS error number for a host errno (the one table of the program).
std::uint16_t dos_error_of_errno(int err);

}  // namespace vyko::platform
