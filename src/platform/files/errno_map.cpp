#include <cerrno>

#include "platform/files/io_result.h"

namespace vyko::platform {

// The one table from host errno values to DOS error numbers.
std::uint16_t dos_error_of_errno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kDosFileNotFound;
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

std::uint16_t dos_error_of_failure(int err) {
  const std::uint16_t e = dos_error_of_errno(err);
  return e != 0 ? e : kDosGeneralFailure;
}

}  // namespace vyko::platform
