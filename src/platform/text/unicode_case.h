#pragma once

// Letter case for the characters of the DOS code pages: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic (other characters are their own upper and lower case).
namespace vyko::platform {

/// The capital of `c`, or `c` when it has none.
char32_t unicode_upper(char32_t c);
/// The small letter of `c`, or `c` when it has none.
char32_t unicode_lower(char32_t c);
/// A Latin letter without its accent (A with grave: A), or `c` itself.
char32_t unaccented(char32_t c);

}  // namespace vyko::platform
