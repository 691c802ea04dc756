/*
 * Points a file variable at descriptor 1 and later resets it without closing anything.
 */
#include "platform/files/stdout_file.h"

namespace vyko::platform {
namespace {
inline constexpr int kStandardOutput = 1;
}

void bind_standard_output(FileVar& f) {
  f = {};
  f.path = "standard output";
  f.fd = kStandardOutput;
}

void release_sink(FileVar& f) {
  f = {};
}

}  // namespace vyko::platform
