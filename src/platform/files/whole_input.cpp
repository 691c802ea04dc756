/*
 * Reads a whole input into a string, from descriptor 0 or from a path opened and closed here. Both
 * entry points clear the string first and share one read loop, so after a failed read it holds
 * what had arrived until then.
 */
#include "platform/files/whole_input.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files/fd_io.h"
#include "platform/files/host_cache.h"
#include "platform/files/host_files.h"
#include "platform/files/io_result.h"
#include "platform/host/host.h"

namespace vyko::platform {
namespace {

inline constexpr int kStandardInput = 0;
inline constexpr std::size_t kBlock = 64 * 1024;

// Appends what `fd` holds from its position to its end to `out`: no failure, or the failed
// read.
IoFailure read_to_end(int fd, std::string& out) {
  std::string block(kBlock, '\0');
  for (;;) {
    const long got = fd_read(fd, block.data(), block.size());
    if (got < 0) {
      const int err = take_transfer_errno();  // nothing left for the engine's report
      return {dos_error_of_failure(err), err};
    }
    if (got == 0) return {};
    // A pipe may deliver less than asked, say 10 of 65536 bytes: only those are appended, and only
    // a count of 0 ends the loop.
    out.append(block, 0, static_cast<std::size_t>(got));
  }
}

}  // namespace

IoFailure read_standard_input(std::string& out) {
  out.clear();
  return read_to_end(kStandardInput, out);
}

IoFailure read_whole_file(const std::string& path, std::string& out) {
  out.clear();
  const std::string host = detail::resolve_host_path(path);
  const int fd = detail::with_room(
      [&] { return os().open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0); });
  if (fd < 0) {
    // Saved first: dos_error_of_path may call stat(), which can overwrite errno.
    const int err = errno;
    return {detail::dos_error_of_path(err, host), err};
  }
  struct stat st;
  IoFailure r;
  if (os().fstat(fd, &st) != 0) {
    r = {dos_error_of_failure(errno), errno};
  } else if (S_ISDIR(st.st_mode)) {
    // A read-only open() of a directory succeeds, so it is refused here.
    r = {kDosAccessDenied, EISDIR};
  } else {
    r = read_to_end(fd, out);
  }
  os().close(fd);
  return r;
}

}  // namespace vyko::platform
