/*
 * Points a FileVar at an output descriptor without a named file behind it, and lets it go again.
 */
#include "platform/sinks.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/host.h"
#include "platform/io_result.h"

namespace vyko::platform {
namespace {
inline constexpr int kStandardOutput = 1;
}

void open_null_sink(FileVar& f) {
  f = {};
  f.path = "/dev/null";
  // An earlier error still pending stops the open; f already carries the path.
  if (io_result_pending()) return;
  f.fd = os().open(f.path.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (f.fd < 0) {
    set_io_result(dos_error_of_failure(errno));
  }
}

void bind_standard_output(FileVar& f) {
  f = {};
  f.path = "standard output";
  f.fd = kStandardOutput;
}

void release_sink(FileVar& f) {
  if (f.fd >= 0 && f.fd != kStandardOutput) (void)os().close(f.fd);
  f = {};
}

}  // namespace vyko::platform
