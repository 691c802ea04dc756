/*
 * Checks the text forms the console code writes: rounded figures, ratios, CRC digits, printable
 * names and elapsed seconds. The ratio and the elapsed time show the same rounding and widening as
 * format_no_decimals, so a change there would alter them too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/console.h"
#include "platform/process/clock.h"
#include "support/captured_output.h"
#include "support/test_clock.h"

namespace vyko {
namespace {

TEST(FormatNoDecimals, RoundsHalfAwayKeepsMinusAndWidens) {
  struct Case {
    double x;
    int width;
    const char* text;
  };
  // The width is a minimum: 100 in two columns still writes three characters. A negative value
  // that rounds to zero keeps its sign, so -0.4 gives "-0".
  const Case cases[] = {
      {66.5, 2, "67"},
      {2.5, 4, "   3"},
      {2.4999, 0, "2"},
      {66.6667, 2, "67"},
      {0.0, 2, " 0"},
      {100.0, 2, "100"},
      {-0.4, 2, "-0"},
      {-0.5, 2, "-1"},
      {-2.5, 4, "  -3"},
      {-0.0001, 4, "  -0"},
      {1.0, 4, "   1"},
      {-86398.0, 4, "-86398"},
      {-21474836.47, 2, "-21474836"},
      {1e15, 2, "1000000000000000"},
      {9007199254740991.0, 0, "9007199254740991"},  // the largest with every integer below
      {9007199254740992.0, 0, "9007199254740992"},
      {-1e20, 0, "-100000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_no_decimals(c.x, c.width), c.text) << c.x << " in " << c.width;
  }
}

TEST(WriteRatio, ExactProductFloatingQuotient) {
  struct Case {
    int base;
    std::int32_t c, o;
    const char* text;
  };
  // The figure is base - c * 100 / o in at least two columns. For 1 of 3 that is 100 - 33.33,
  // written as 67, and with base 99 it is 65.67, written as 66. A c above o goes negative: 1001 of
  // 1000 gives -0.1, written as "-0".
  const Case cases[] = {
      {100, 0, 1000, "100"},
      {100, 1000, 1000, " 0"},
      {100, 1, 3, "67"},
      {99, 1, 3, "66"},
      {100, 67, 200, "67"},  // 66.5 exactly: a half goes away from zero
      {100, 1001, 1000, "-0"},
      {100, 2000, 1000, "-100"},
      // c * 100 above 32 bits: a 32-bit product would wrap and give nonsense.
      {100, 2'000'000'000, 2'100'000'000, " 5"},
      {100, 21'474'837, 21'474'837, " 0"},
      {99, 2'147'483'647, 2'147'483'647, "-1"},
      {100, 2'147'483'647, 1, "-214748364600"},
  };
  for (const Case& c : cases) {
    test::CapturedOutput out;
    write_ratio(c.base, c.c, c.o);
    EXPECT_EQ(out.text(), c.text) << c.base << " " << c.c << "/" << c.o;
  }
}

TEST(CrcDigits, FourUpperCaseDigitsHighNibbleFirst) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x0000, "0000"}, {0x0A5C, "0A5C"}, {0xFFFF, "FFFF"}, {0x1234, "1234"}, {0xBEEF, "BEEF"}};
  for (const auto& [crc, text] : cases) {
    EXPECT_EQ(crc_digits(crc), text);
    test::CapturedOutput out;
    write_crc(crc);
    EXPECT_EQ(out.text(), text);
  }
}

TEST(Printable, ControlBytesAndDeleteBecomeQuestionMarks) {
  EXPECT_EQ(printable("A\x1b[2J\x7f\x01 z\x80\xff"), "A?[2J?? z\x80\xff");
  // The length is passed because the text starts with a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(printable(std::string("\0\t\r\n", 4)), "????");
  EXPECT_EQ(printable("/tmp/Plain name.TXT"), "/tmp/Plain name.TXT");
}

TEST(ElapsedSeconds, FigureRightAlignedInFourColumns) {
  test::TestClock clock;
  struct Case {
    platform::TimeOfDay from, to;
    const char* text;
  };
  // TIMESTAMP counts 1000 a second but adds hundredths unscaled, and the figure is the difference
  // / 1000 + 1. From 5.90 to 7.10 seconds that is 7010 - 5090 = 1920, so 2.92, written as 3.
  const Case cases[] = {
      {{10, 0, 5, 10}, {10, 0, 5, 90}, "   1"},    {{10, 0, 5, 90}, {10, 0, 7, 10}, "   3"},
      {{10, 0, 0, 0}, {10, 16, 40, 0}, "1001"},    {{10, 0, 0, 0}, {13, 0, 0, 0}, "10801"},
      {{23, 59, 59, 50}, {0, 0, 0, 20}, "-86398"},  // not corrected for midnight
  };
  for (const Case& c : cases) {
    clock.now = c.from;
    const std::int32_t start = TIMESTAMP();
    // Moved before the call, because write_elapsed_seconds reads the clock itself for the end
    // time.
    clock.now = c.to;
    test::CapturedOutput out;
    write_elapsed_seconds(start);
    EXPECT_EQ(out.text(), c.text);
  }
}

}  // namespace
}  // namespace vyko
