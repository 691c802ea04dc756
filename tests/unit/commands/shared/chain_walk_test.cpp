// The walk to wherever an archive's chain of headers ends: which headers it visits, where
// it stops and why, for each way a chain can end; and the check that an entry's data lies
// within the archive.
#include "commands/shared/chain_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/shared/program_state.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko {
namespace {

using test::archive_bytes;
using test::stored_entry;

TEST(ChainWalk, EachWayAChainEnds) {
  const std::string one = archive_bytes({stored_entry("ONE.TXT", "one", 0)});  // 125 bytes
  const std::string two = archive_bytes({stored_entry("TWO.TXT", "two", 0)});
  test::ArchiveEntry wide = stored_entry("WIDE.TXT", "w", 0);
  wide.header.HEADERSIZE = 200;
  test::ArchiveEntry past = stored_entry("PAST.TXT", "p", 0);
  past.header.COMPFILESIZE = 10;
  struct Case {
    std::string name;
    std::string bytes;
    HeaderStep step;
    std::vector<std::int64_t> visited;
    ChainEnd what;
    std::int64_t at;
  };
  const std::vector<Case> cases = {
      {"whole", one + two, HeaderStep::fixed_size, {0, 125}, ChainEnd::end_of_file, 250},
      {"empty", "", HeaderStep::fixed_size, {}, ChainEnd::end_of_file, 0},
      {"cut header",
       one + two.substr(0, 121),
       HeaderStep::fixed_size,
       {0},
       ChainEnd::cut_header,
       125},
      {"no signature",
       test::with_broken_signature(one + two, 125),
       HeaderStep::fixed_size,
       {0},
       ChainEnd::no_signature,
       125},
      {"steps back",
       archive_bytes({test::stepping_back(stored_entry("B.TXT", "", 0))}),
       HeaderStep::fixed_size,
       {0},
       ChainEnd::bad_step,
       0},
      // The list's step reads the header's own size: 200 + 1 lands inside the next entry,
      // 47 bytes before the end.
      {"stated size",
       archive_bytes({wide}) + one,
       HeaderStep::stated_size,
       {0},
       ChainEnd::cut_header,
       201},
      {"fixed size",
       archive_bytes({wide}) + one,
       HeaderStep::fixed_size,
       {0, 123},
       ChainEnd::end_of_file,
       248},
      // Data past the end: the walk ends beyond the file, as a seek past it reads nothing.
      {"past the end",
       one + archive_bytes({past}).substr(0, 125),
       HeaderStep::fixed_size,
       {0, 125},
       ChainEnd::end_of_file,
       125 + 132},
  };
  for (const Case& c : cases) {
    test::TempDir tmp;
    tmp.write("A.VY", c.bytes);
    reset_program_state();
    platform::assign_file(INF, tmp.file("A.VY"));
    platform::open_existing(INF, platform::kFileModeRead);
    ASSERT_EQ(platform::take_io_result(), 0) << c.name;
    std::vector<std::int64_t> visited;
    const ChainStop stop =
        walk_chain(INF, c.step, [&](const FILEHEADER&, std::int64_t at) { visited.push_back(at); });
    EXPECT_EQ(visited, c.visited) << c.name;
    EXPECT_EQ(stop.what, c.what) << c.name;
    EXPECT_EQ(stop.at, c.at) << c.name;
    EXPECT_EQ(stop.last, c.visited.empty() ? -1 : c.visited.back()) << c.name;
    platform::close_quietly(INF);
  }
}

}  // namespace
}  // namespace vyko
