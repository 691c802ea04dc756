#include "platform/text/unicode_case.h"

#include <string_view>

namespace vyko::platform {
namespace {

// Latin Extended-A keeps capital and small letter side by side: the capital at an even
// code point from U+0100 to U+0137 and from U+014A to U+0177, at an odd one from U+0139 to
// U+0148 and from U+0179 to U+017E.
bool pairs_even(char32_t c) {
  return (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
}
bool pairs_odd(char32_t c) {
  return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

}  // namespace

char32_t unicode_upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (pairs_even(c) && (c & 1) == 1) return c - 1;
  if (pairs_odd(c) && (c & 1) == 0) return c - 1;
  if (c == 0x131) return 'I';    // dotless i
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

char32_t unicode_lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (pairs_even(c) && (c & 1) == 0) return c + 1;
  if (pairs_odd(c) && (c & 1) == 1) return c + 1;
  if (c == 0x130) return 'i';  // capital I with dot
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

char32_t unaccented(char32_t c) {
  // Latin-1 capitals from U+00C0, in order; '-' where there is no plain letter.
  constexpr std::u32string_view kLatin1 = U"AAAAAA-CEEEEIIIIDNOOOOO-OUUUUY";
  if (c >= 0xC0 && c <= 0xDD && kLatin1[c - 0xC0] != U'-') return kLatin1[c - 0xC0];
  if (c >= 0xE0 && c <= 0xFD && c != 0xF7) return unaccented(c - 0x20) + 0x20;
  // Latin Extended-A, U+0100 to U+017F, capital and small letter alike.
  constexpr std::u32string_view kExtendedA =
      U"AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi--JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo--"
      U"RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
  if (c >= 0x100 && c <= 0x17F && kExtendedA[c - 0x100] != U'-') return kExtendedA[c - 0x100];
  return c;
}

}  // namespace vyko::platform
