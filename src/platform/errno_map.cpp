/*
 * Folds host errno values into the few DOS error numbers the program reports, so several causes
 * share one number and the original errno cannot be recovered from it.
 */
#include <cerrno>

#include "platform/io_result.h"

namespace vyko::platform {

// The one table from host errno values to DOS error numbers.
std::uint16_t dos_error_of_errno(int err) {
  switch (err) {
    // No error stays 0, so a caller that knows it failed must supply its own number, as fail_errno
    // does.
    case 0:
      return 0;
    case ENOENT:
      return DOS_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DOS_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return DOS_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return DOS_ACCESS_DENIED;
    case EBADF:
      return DOS_INVALID_HANDLE;
    case ENOMEM:
      return DOS_NO_MEMORY;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return DOS_WRITE_FAULT;
    case EIO:
      return DOS_READ_FAULT;
    default:
      return DOS_GENERAL_FAILURE;
  }
}

}  // namespace vyko::platform
