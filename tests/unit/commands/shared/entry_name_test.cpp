// Which stored names the extract command creates in the output directory.
#include "commands/shared/entry_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "archive/file_header.h"

namespace vyko {
namespace {

// Builds the 13-byte stored form of a name: the length in byte 0, then room for 12 characters.
std::array<std::uint8_t, 13> field(const std::string& name) {
  std::array<std::uint8_t, 13> f{};
  set_blank_padded(f, name);
  return f;
}

TEST(ExtractNameCheck, OnlyBareFileNamesPass) {
  struct Case {
    std::string name;
    bool bare;
  };
  // Only "." and ".." are refused among the names made of dots; "..." passes. The last name is
  // given its length of 3 explicitly, because a plain literal would end at the zero byte and leave
  // "A", which is a good name.
  const Case cases[] = {
      {"A.TXT", true},
      {"README", true},
      {"ABCDEFGH.TXT", true},
      {".PROFILE", true},
      {"A B", true},
      {"~X", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../X.BAT", false},
      {"..\\X.BAT", false},
      {"C:X.BAT", false},
      {"A/B", false},
      {"/", false},
      {"X\x01Y", false},
      {"\x1f", false},
      {"TAB\tX", false},
      {std::string("A\0B", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bare_file_name(field(c.name)), c.bare) << c.name;
}

// A length byte above 12 (13, or a flipped high bit) is the whole field, as the listing,
// --json and --test read it: the entry is restored under those 12 characters.
TEST(ExtractNameCheck, LengthByteBeyondTwelveIsTheWholeField) {
  std::array<std::uint8_t, 13> f = field("ABCDEFGH.TXT");
  EXPECT_TRUE(is_bare_file_name(f));
  for (int n : {13, 0x8C, 200, 255}) {
    f[0] = static_cast<std::uint8_t>(n);
    EXPECT_TRUE(is_bare_file_name(f)) << n;
    EXPECT_EQ(output_host_name(f), "ABCDEFGH.TXT") << n;
  }
  f[12] = '/';  // its last character is read too
  f[0] = 13;
  EXPECT_FALSE(is_bare_file_name(f));
}

}  // namespace
}  // namespace vyko
