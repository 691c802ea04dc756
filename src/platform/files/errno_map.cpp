/*
 * Turns a host errno into a DOS error number for the status and into words for the user. One
 * switch gives the number, and dos_error_of_failure wraps it for calls known to have failed. For
 * an IoFailure the words come from its own text first, then the host's errno, then the DOS number.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/io_result.h"

namespace vyko::platform {

// The one table from host errno values to DOS error numbers.
std::uint16_t dos_error_of_errno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kDosFileNotFound;
    // read_names takes this result, like kDosFileNotFound, as a directory that is not there, so an
    // errno moved here no longer marks the search unreadable.
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNoMemory;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDosWriteFault;
    case EIO:
      return kDosReadFault;
    default:
      return kDosGeneralFailure;
  }
}

// Never 0, so a failure that left errno at 0 cannot pass for success in the status.
std::uint16_t dos_error_of_failure(int err) {
  const std::uint16_t e = dos_error_of_errno(err);
  return e != 0 ? e : kDosGeneralFailure;
}

std::string errno_words(int err) {
  // A write that a full disk or the file-size limit stopped is said as the user sees it.
  if (err == ENOSPC) return "the disk is full";
  if (err == EFBIG) return "the file-size limit is reached";
  std::string words = std::strerror(err);
  // Lowers an ASCII capital only: "Permission denied" becomes "permission denied".
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

std::string reason_of(const IoFailure& f) {
  if (f.result == 0) return "";
  if (f.why != nullptr) return f.why;
  // The errno goes before the number because it tells more: EROFS and EEXIST both map to
  // kDosAccessDenied but have different words.
  if (f.host_errno != 0) return errno_words(f.host_errno);
  // No word from the host: what the DOS number says.
  switch (f.result) {
    case kDosFileNotFound:
      return "no such file";
    case kDosPathNotFound:
      return "no such directory";
    case kDosTooManyOpen:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied";
    case kDosInvalidHandle:
      return "not an open file";
    case kDosNoMemory:
      return "not enough memory";
    case kDosInvalidDrive:
      return "no such drive";
    case kDosWriteFault:
      return "a write failed";
    case kDosReadFault:
      return "a read failed";
    case kIoShortRead:
      return "the file ends before the bytes asked for";
    case kIoShortWrite:
      return "fewer bytes were written than asked";
    case kIoFileNotOpen:
      return "the file is not open";
    default:
      return "DOS error " + std::to_string(f.result);
  }
}

}  // namespace vyko::platform
