// The add's walk: where it may append, what is an unfinished entry to cut away, and what is
// damage that must leave the archive alone.
#include "commands/add/append_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "commands/add/placeholder.h"
#include "commands/shared/program_state.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko {
namespace {

using test::ArchiveEntry;
using test::stored_entry;

// Each archive is written to a fresh directory, opened and walked, and the size, the offset of an
// unfinished tail and the damage text are compared. No case expects both an offset and a damage
// text, and a whole archive gives neither. With 122-byte headers, A takes 122 + 5 = 127 bytes and
// the empty B 122, so a tail added to the two begins at 249.
TEST(AppendPoint, TellsAnUnfinishedTailFromDamage) {
  const std::string two =
      test::archive_bytes({stored_entry("A", "hello", 0), stored_entry("B", "", 0)});
  const std::string zeros(kHeaderBytes, '\0');
  // A size of -1 is reported in the same words as data cut off by the end of the file.
  ArchiveEntry back = stored_entry("A", "", 0);
  back.header.COMPFILESIZE = -1;
  ArchiveEntry stated = stored_entry("A", "", 0);
  stated.header.HEADERSIZE = 200;
  // The placeholder this version writes at 249, and one written at 0 (a copy of another
  // archive's, or an archive moved).
  const auto mark = [](std::int64_t pos) {
    const auto bytes = placeholder_at(pos);
    return std::string(bytes.begin(), bytes.end());
  };
  // Bytes 127 to 248 are the header of the first B, which has no data, so a complete entry follows
  // right behind the zeros.
  std::string zeroed_middle = two + two;
  std::fill_n(zeroed_middle.begin() + 127, kHeaderBytes, '\0');
  struct Case {
    const char* what;
    std::string archive;
    std::int64_t unfinished_at;  // -1: none
    std::string damage;          // empty: none
  };
  // A header one byte short is an unfinished tail, but a full header with 2 of its 5 data bytes is
  // damage. Behind plain zeros a complete entry means damage: 249 + 122 + 2 puts it at 373. Behind
  // a placeholder marked with its own offset it does not; the nested one is marked 249 + 122 + 249
  // = 620, where it lies.
  const Case cases[] = {
      {"whole", two, -1, ""},
      {"the signature alone", "VYvy", 0, ""},
      {"a cut-off header", two + two.substr(0, 121), 249, ""},
      {"the placeholder alone", two + zeros, 249, ""},
      {"the placeholder and some data", two + zeros + "data", 249, ""},
      {"the placeholder and a cut-off entry", two + zeros + two.substr(0, 126), 249, ""},
      {"a zeroed header with a complete entry behind it", zeroed_middle, -1,
       "a zeroed header at byte 127 has a complete entry behind it (at byte 249)"},
      {"the placeholder and a complete entry", two + zeros + "xy" + two, -1,
       "a zeroed header at byte 249 has a complete entry behind it (at byte 373)"},
      {"the marked placeholder alone", two + mark(249), 249, ""},
      {"the marked placeholder and a stored archive with a placeholder of its own",
       two + mark(249) + two + mark(249 + 122 + 249) + "data", 249, ""},
      {"the marked placeholder and complete entries", two + mark(249) + two + two, 249, ""},
      {"the placeholder of another position", two + mark(0) + "data", -1,
       "no entry header at byte 249"},
      {"the placeholder of another position and complete entries", two + mark(127) + two, -1,
       "no entry header at byte 249"},
      {"no signature", two.substr(0, 127) + "X" + two.substr(128), -1,
       "no entry header at byte 127"},
      {"data past the end", two.substr(0, 124), -1, "the entry at byte 0 runs past its end"},
      {"a negative size", test::archive_bytes({back}), -1, "the entry at byte 0 runs past its end"},
      {"a HEADERSIZE of 200", test::archive_bytes({stated}), -1,
       "the header at byte 0 gives its size as 200, not 122"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.write("W.VY", c.archive);
    reset_program_state();
    platform::FileVar f;
    platform::assign_file(f, dir.file("W.VY"));
    platform::open_existing(f);
    const AppendPoint p = find_append_point(f);
    platform::close_file(f);
    // The size is the whole file's, even when the walk stops early at damage.
    EXPECT_EQ(p.size, static_cast<std::int64_t>(c.archive.size()));
    EXPECT_EQ(p.unfinished_at, c.unfinished_at);
    EXPECT_EQ(p.damage, c.damage);
    EXPECT_EQ(platform::take_io_result(), 0);
  }
}

}  // namespace
}  // namespace vyko
