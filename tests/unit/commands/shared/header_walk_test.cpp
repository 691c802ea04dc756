// The one header walk of the list and extract commands: where it steps, where it ends,
// and that no archive can keep it going.
#include "commands/shared/header_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/shared/program_state.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/process/exit.h"
#include "platform/text/text_output.h"
#include "support/archive_builder.h"
#include "support/captured_output.h"
#include "support/run_vyko.h"

namespace vyko {
namespace {

using test::ArchiveEntry;
using test::stored_entry;

// What one walk did. Visits made before a damaged header ends the walk stay in positions, so a row
// can expect both some visits and an exit code.
struct Walked {
  std::vector<std::int64_t> positions;  // of the headers visited
  int exit_code = -1;                   // -1: the walk returned
};

// Writes the archive bytes to a temporary file, because the walk reads through a platform FileVar,
// and runs walk_headers over it. A damaged archive leaves the walk by a thrown ProgramExit, caught
// here so that the file is closed and the program state reset on that path too.
Walked walk(const std::string& archive, HeaderStep step) {
  test::TempDir dir;
  dir.write("W.VY", archive);
  reset_program_state();
  Walked w;
  const test::CapturedOutput text;  // the corrupted-archive message
  platform::FileVar file;
  platform::assign_file(file, dir.file("W.VY"));
  platform::open_existing(file);
  try {
    walk_headers(file, step,
                 [&](const FILEHEADER&, std::int64_t pos) { w.positions.push_back(pos); });
  } catch (const platform::ProgramExit& e) {
    w.exit_code = e.code;
  }
  platform::close_file(file);
  reset_program_state();
  return w;
}

TEST(HeaderWalk, StepsByStatedOrFixedHeaderSize) {
  ArchiveEntry a = stored_entry("A", "abc", 0);
  a.header.HEADERSIZE = 200;
  a.data = std::string(78, '#') + "abc";  // the rest of a 200-byte header, then the data
  a.header.COMPFILESIZE = 3;
  // At 122 + 3 the fixed step finds the padding, which has no signature.
  Walked w = walk(test::archive_bytes({a, stored_entry("B", "de", 0)}), HeaderStep::stated_size);
  // 200 bytes of stated header and 3 of data put the second header at 203.
  EXPECT_EQ(w.positions, (std::vector<std::int64_t>{0, 203}));
  EXPECT_EQ(w.exit_code, -1);
  w = walk(test::archive_bytes({a, stored_entry("B", "de", 0)}), HeaderStep::fixed_size);
  EXPECT_EQ(w.positions, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(w.exit_code, 1);
}

TEST(HeaderWalk, EndsSilentlyOrAsDamaged) {
  // A header of 122 bytes, 5 of data, then a second header: 249 bytes in all, with headers at 0
  // and 127.
  const std::string two =
      test::archive_bytes({stored_entry("A", "hello", 0), stored_entry("B", "", 0)});
  // The step would be 122 - 1 = 121, where the one byte left would pass for a cut-off header and
  // end the walk silently. Code 1 is expected, so the negative size itself has to be refused.
  ArchiveEntry back = stored_entry("A", "", 0);
  back.header.COMPFILESIZE = -1;
  ArchiveEntry far = stored_entry("A", "", 0);
  far.header.COMPFILESIZE = INT32_MAX;  // beyond the 32-bit positions
  ArchiveEntry small = stored_entry("A", "", 0);
  small.header.HEADERSIZE = 121;
  struct Case {
    const char* what;
    std::string archive;
    HeaderStep step;
    std::vector<std::int64_t> positions;
    int exit_code;
  };
  // Running out of bytes is a silent end: an empty file, a last header one byte short of 122, or
  // data that stops 3 bytes early. A whole header without its signature, or a step that cannot be
  // taken, ends with code 1. The bad-step rows still list position 0, because a header is visited
  // before the step from it is judged.
  const Case cases[] = {
      {"empty", "", HeaderStep::fixed_size, {}, -1},
      {"whole", two, HeaderStep::fixed_size, {0, 127}, -1},
      {"whole, stated", two, HeaderStep::stated_size, {0, 127}, -1},
      {"cut-off header", two.substr(0, 127 + 121), HeaderStep::fixed_size, {0}, -1},
      {"data cut short", two.substr(0, 124), HeaderStep::stated_size, {0}, -1},
      {"no signature", two.substr(0, 127) + "X" + two.substr(128), HeaderStep::fixed_size, {0}, 1},
      {"step back", test::archive_bytes({back}), HeaderStep::fixed_size, {0}, 1},
      {"step out of range", test::archive_bytes({far}), HeaderStep::fixed_size, {0}, 1},
      {"header size under 122",
       test::archive_bytes({small, small}),
       HeaderStep::stated_size,
       {0},
       1},
      {"header size under 122, fixed",
       test::archive_bytes({small, small}),
       HeaderStep::fixed_size,
       {0, 122},
       -1},
  };
  for (const Case& c : cases) {
    const Walked w = walk(c.archive, c.step);
    EXPECT_EQ(w.positions, c.positions) << c.what;
    EXPECT_EQ(w.exit_code, c.exit_code) << c.what;
  }
}

}  // namespace
}  // namespace vyko
