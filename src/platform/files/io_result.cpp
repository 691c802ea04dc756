#include "platform/files/io_result.h"

namespace vyko::platform {
namespace {
std::uint16_t g_io_result = 0;
std::uint16_t g_dos_error = 0;
}  // namespace

std::uint16_t take_io_result() {
  std::uint16_t r = g_io_result;
  g_io_result = 0;
  return r;
}

void set_io_result(std::uint16_t r) {
  if (g_io_result == 0) g_io_result = r;
}

bool io_result_pending() {
  return g_io_result != 0;
}

std::uint16_t dos_error() {
  return g_dos_error;
}

void set_dos_error(std::uint16_t e) {
  g_dos_error = e;
}

void set_service_failure(std::uint16_t e) {
  set_dos_error(e);
  set_io_result(e);
}

}  // namespace vyko::platform
