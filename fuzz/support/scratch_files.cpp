/*
 * Keeps up to four unlinked temporary files open for the life of the process and empties one on
 * each request, so a descriptor from an earlier call with the same slot loses its content.
 */
#include "scratch_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/text/text_output.h"

namespace vyko::fuzz {

int scratch_file(int which) {
  static int fds[4] = {-1, -1, -1, -1};
  // Slots wrap: 5 names the same file as 1.
  int& fd = fds[which & 3];
  if (fd < 0) {
    char name[] = "/tmp/vyko_fuzz_XXXXXX";
    fd = ::mkstemp(name);
    if (fd < 0) finding("no scratch file");
    ::unlink(name);
  }
  // ftruncate leaves the offset where it was, so the seek is needed too.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) finding("scratch file reset");
  return fd;
}

void put_bytes(int fd, const std::uint8_t* p, std::size_t n) {
  if (n > 0 && ::pwrite(fd, p, n, 0) != static_cast<ssize_t>(n)) finding("scratch write");
  ::lseek(fd, 0, SEEK_SET);
}

std::string all_bytes(int fd) {
  std::string r;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    r.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return r;
}

void quiet_console() {
  static int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  platform::set_output_fd(null_fd);
}

void finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace vyko::fuzz
