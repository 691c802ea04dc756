// The add command under two failures the fault loops do not hold it to: a failing sync,
// which must be an error and never the summary of a success, and a kill while an add copies
// its entry into an archive made meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/fault_expect.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

// The archive is synced before success is reported (and before a new one gets its name,
// after which its directory is synced): a sync that fails is the I/O error it is, never a
// success, and leaves only complete entries.
TEST(FaultAdd, AFailingSyncIsAnErrorNotASuccess) {
  for (const bool existing : {true, false}) {
    for (const int nth : {1, 2, 3}) {
      SCOPED_TRACE((existing ? "existing archive, sync " : "new archive, sync ") +
                   std::to_string(nth));
      TempDir t;
      t.write("A.TXT", "abababab");
      t.write("B.TXT", number_list(5000));
      if (existing) {
        ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
      }
      const std::string before = t.read("ARC.VY");
      const RunResult r =
          run_vyko({"c", "B.TXT", "arc"}, with_fault(in_dir(t.path()), {"fdatasync", nth, "5"}));
      if (!fault_fired(r)) {
        // An existing archive is synced once, before the summary; a new one three times.
        EXPECT_TRUE(existing && nth >= 2) << r.out;
        EXPECT_EQ(r.exit_code, 0);
        continue;
      }
      EXPECT_EQ(r.exit_code, 1);
      const RunEnding e = ending_of(r.out);
      EXPECT_EQ(e.how, Ending::check_io) << r.out;
      EXPECT_EQ(r.out.find("File(s) added"), std::string::npos) << r.out;
      // A new archive that failed its first sync never gets its name; one whose report line
      // was written keeps that entry, whole.
      if (!existing && nth == 1) {
        EXPECT_FALSE(t.exists("ARC.VY"));
      } else {
        const std::vector<ReadEntry> entries = read_entries(t.read("ARC.VY"));
        EXPECT_EQ(entries.size(), existing ? 2u : 1u);
        EXPECT_TRUE(t.read("ARC.VY").starts_with(before));
      }
    }
  }
}

// An add that made a new archive while another add made one of the same name copies its
// finished entry to the end of that other archive. The race is made here by hiding the
// archive from the first open (so the add makes its own), and the add is killed outright
// at each write in turn: whatever it leaves is cut away by the next add, which succeeds
// with every complete entry reachable.
TEST(FaultAdd, AKillDuringTheCopyIntoAnArchiveMadeMeanwhileLeavesOnlyATailToCut) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  TempDir t;
  t.write("A.TXT", "abababab");
  t.write("BIG.BIN", noise(150000, 3));  // stored: several blocks of plain copy
  t.write("X.TXT", "xxxx");
  ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
  const std::string before = t.read("ARC.VY");
  const auto run_hidden = [&](const std::string& plans) {
    RunOptions opt = in_dir(t.path());
    opt.binary = vyko_fault_binary();
    opt.env = {{"VYKO_FAULT", "open:1:" + std::to_string(ENOENT) + plans}, {"VYKO_THREADS", "0"}};
    return run_vyko({"c", "BIG.BIN", "arc"}, opt);
  };
  ASSERT_EQ(run_hidden("").exit_code, 0);
  const std::string full = t.read("ARC.VY");
  ASSERT_EQ(entry_names(full), (std::vector<std::string>{"A.TXT", "BIG.BIN"}));
  int killed_in_copy = 0;
  bool finished = false;
  for (int n = 1; n < 200 && !finished; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    t.write("ARC.VY", before);
    const RunResult r = run_hidden(",write:" + std::to_string(n) + ":kill");
    if (r.term_signal != SIGKILL) {
      finished = true;
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_TRUE(t.read("ARC.VY") == full);
      continue;
    }
    const std::string left = t.read("ARC.VY");
    if (left != before && left != full) ++killed_in_copy;
    const RunResult next = run_vyko({"c", "X.TXT", "arc"}, in_dir(t.path()));
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    std::vector<std::string> want = {"A.TXT"};
    if (left == full) want.push_back("BIG.BIN");
    want.push_back("X.TXT");
    EXPECT_EQ(entry_names(t.read("ARC.VY")), want);
  }
  EXPECT_TRUE(finished);
  EXPECT_GE(killed_in_copy, 3) << "the kills reached the copy";
}

}  // namespace
}  // namespace vyko::test
