#pragma once
#include <cstdint>

// The two error indications of the file layer: the pending I/O result of the last file
// or directory operation (reading clears it), and the DOS-service status left by the
// last directory search, attribute or time-stamp service (reading keeps it).
namespace vyko::platform {

inline constexpr std::uint16_t kDosFileNotFound = 2;
inline constexpr std::uint16_t kDosPathNotFound = 3;
inline constexpr std::uint16_t kDosTooManyOpen = 4;
inline constexpr std::uint16_t kDosAccessDenied = 5;
inline constexpr std::uint16_t kDosInvalidHandle = 6;
inline constexpr std::uint16_t kDosNoMemory = 8;
inline constexpr std::uint16_t kDosInvalidDrive = 15;
inline constexpr std::uint16_t kDosNoMoreFiles = 18;
inline constexpr std::uint16_t kDosWriteFault = 29;
inline constexpr std::uint16_t kDosReadFault = 30;
inline constexpr std::uint16_t kDosGeneralFailure = 31;
inline constexpr std::uint16_t kIoShortRead = 100;
inline constexpr std::uint16_t kIoShortWrite = 101;
inline constexpr std::uint16_t kIoFileNotOpen = 103;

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
/// The DOS error number of an operation that failed with `err`: never 0 (general failure
/// when errno held none).
std::uint16_t dos_error_of_failure(int err);
/// A DOS service failed with `e`: the service status and the pending I/O result take it.
void set_service_failure(std::uint16_t e);

}  // namespace vyko::platform
