#include "platform/files/io_result.h"

namespace vyko::platform {
namespace {
IoFailure g_pending;
std::uint16_t g_dos_error = 0;
}  // namespace

std::uint16_t take_io_result() {
  return take_io_failure().result;
}

IoFailure take_io_failure() {
  const IoFailure f = g_pending;
  g_pending = {};
  return f;
}

void set_io_result(std::uint16_t r) {
  set_io_failure(r, 0);
}

void set_io_failure(std::uint16_t r, int err, const char* why) {
  if (g_pending.result == 0 && r != 0) g_pending = {r, err, why};
}

void set_io_failure(const IoFailure& f) {
  set_io_failure(f.result, f.host_errno, f.why);
}

bool io_result_pending() {
  return g_pending.result != 0;
}

std::uint16_t dos_error() {
  return g_dos_error;
}

void set_dos_error(std::uint16_t e) {
  g_dos_error = e;
}

void set_service_failure(std::uint16_t e, int err) {
  set_dos_error(e);
  set_io_failure(e, err);
}

}  // namespace vyko::platform
