// The list's entry line: its totals ratio and its two-digit date fields.
#include "commands/list/entry_line.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vyko {
namespace {

TEST(ListTotals, PctTotalIsExactIntegerArithmetic) {
  struct Case {
    std::int64_t orig, comp, pct;
  };
  const Case cases[] = {
      {0, 0, 0},                    // nothing listed
      {0, 500, 0},                  // no original size: no division
      {1000, 505, 49},              // 99 - 50500 div 1000
      {5, 5, 0},                    // all stored: -1 is shown as 0
      {1000, 1009, 0},              // under 1.01 times: still -1, shown as 0
      {1000, 1010, -2},             // 1.01 times: -2 stays
      {100, 150, -51},              // growth: 99 - 150 = -51
      {3000000000, 2900000000, 3},  // a product far past 32 bits, exact
      {3, -1, 132},                 // div truncates toward zero: -100 div 3 = -33
      {-10, 5, 149},                // a negative sum divides as well
  };
  for (const Case& c : cases) {
    ListTotals t;
    t.ORIGTOTAL = c.orig;
    t.COMPTOTAL = c.comp;
    EXPECT_EQ(list_pct_total(t), c.pct) << c.orig << " " << c.comp;
  }
}

TEST(ListTotals, CvsGivesTwoDigits) {
  EXPECT_EQ(CVS(0), "00");
  EXPECT_EQ(CVS(7), "07");
  EXPECT_EQ(CVS(12), "12");
  EXPECT_EQ(CVS(99), "99");
}

}  // namespace
}  // namespace vyko
