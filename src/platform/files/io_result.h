#pragma once
#include <cstdint>
#include <string>

// The two error indications of the file layer: the pending I/O result of the last file
// or directory operation (reading clears it), and the DOS-service status left by the
// last directory search, attribute or time-stamp service (reading keeps it). With the
// pending result the layer keeps the host's reason for it (its errno, or words of its own
// for a refusal the host did not make), so that the report of a failure can say why.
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

/// A failure as the layer keeps it: the DOS number and the host's reason.
struct IoFailure {
  std::uint16_t result = 0;   // the I/O result (0: none)
  int host_errno = 0;         // the errno the host gave, 0 when it gave none
  const char* why = nullptr;  // words of the layer's own, for a refusal the host did not make
};

/// The pending I/O result; reading it clears it (and its reason).
std::uint16_t take_io_result();
/// The pending I/O result with its reason; reading it clears it.
IoFailure take_io_failure();
/// Sets the pending I/O result unless one is already pending (the first error stays).
void set_io_result(std::uint16_t r);
/// set_io_result with the reason: `err` the host's errno (0: none), `why` (a string that
/// lives for ever, or null) the layer's own words, which win over `err`.
void set_io_failure(std::uint16_t r, int err, const char* why = nullptr);
/// set_io_failure of `f` (nothing when f.result is 0).
void set_io_failure(const IoFailure& f);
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
/// A DOS service failed with `e` (the host's errno `err`, 0: none): the service status and
/// the pending I/O result take it.
void set_service_failure(std::uint16_t e, int err = 0);

/// The reason of `f` in words for a notice ("permission denied", "no space left on
/// device", "it is read-only"): its own words, else the host's errno, else what its DOS
/// number means. Empty when f.result is 0.
std::string reason_of(const IoFailure& f);
/// The words for the host's errno `err` ("permission denied"): its system text with a
/// lower-case first letter.
std::string errno_words(int err);

}  // namespace vyko::platform
