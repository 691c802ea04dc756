#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "platform/text/text_output.h"

namespace vyko {

std::string format_no_decimals(double x, int width) {
  // std::round takes a half away from zero; the sign is kept for values that round to 0.
  const double r = std::round(std::fabs(x));
  char digits[400];
  if (r < 9007199254740992.0) {  // 2^53: the whole number is exact, and so are its digits
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(r));
    *end.ptr = '\0';
  } else {
    std::snprintf(digits, sizeof digits, "%.0f", r);
  }
  std::string text = x < 0 ? "-" : "";
  text += digits;
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

std::string crc_digits(std::uint16_t crc) {
  std::string s(4, '0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<std::size_t>(i)] = HEXXLATE[(crc >> (12 - 4 * i)) & 0xF];
  return s;
}

void write_elapsed_seconds(std::int32_t start) {
  // A 32-bit difference, as the figure has always been computed (no midnight correction).
  const auto d = static_cast<std::int32_t>(static_cast<std::int64_t>(TIMESTAMP()) - start);
  platform::write_text(format_no_decimals(d / 1000.0 + 1.0, 4));
}

void write_summary(std::int32_t count, std::string_view what, std::string_view name) {
  platform::end_line();
  platform::write_number(count);
  platform::write_text(what);
  platform::write_text(name);
  platform::write_text(" in ");
  write_elapsed_seconds(BEGINTIME);
  platform::write_text(" seconds");
  platform::end_line();
  platform::end_line();
}

void write_ratio(int base, std::int32_t c, std::int32_t o) {
  const std::int64_t p = static_cast<std::int64_t>(c) * 100;  // exact: may exceed 32 bits
  const double q = o == 0 ? 0.0 : static_cast<double>(p) / static_cast<double>(o);
  platform::write_text(format_no_decimals(base - q, 2));
}

void write_crc(std::uint16_t crc) {
  platform::write_text(crc_digits(crc));
}

}  // namespace vyko
