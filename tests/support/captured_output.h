#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/text/text_output.h"

namespace vyko::test {

/// Sends the program's standard-output text to a temporary file while it lives.
class CapturedOutput {
 public:
  CapturedOutput() {
    char name[] = "/tmp/vyko-console-XXXXXX";
    fd_ = ::mkstemp(name);
    ::unlink(name);
    platform::set_output_fd(fd_);
  }
  ~CapturedOutput() {
    platform::set_output_fd(-1);
    ::close(fd_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  /// Everything written so far.
  std::string text() const {
    platform::flush_text();
    std::string all;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(fd_, buf, sizeof buf, at)) > 0; at += n) {
      all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
  }

 private:
  int fd_ = -1;
};

}  // namespace vyko::test
