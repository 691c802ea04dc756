// The add command under disk failures injected one at a time: for n = 1, 2, ... the n-th
// read or write fails (or comes back short) until a run meets no fault. Every faulted run
// ends with one of the specified failure endings, and the archive holds exactly the
// entries that were complete (a new archive with none of them is removed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/fault_expect.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

// Offsets in `archive` at which an entry ends, the first one `from`.
std::vector<std::size_t> entry_ends(const std::string& archive, std::size_t from) {
  std::vector<std::size_t> ends = {from};
  for (const ReadEntry& e : read_entries(archive.substr(from))) {
    ends.push_back(ends.back() + e.raw_header.size() + e.data.size());
  }
  return ends;
}

struct Loop {
  std::string op;
  std::string how;
  std::set<Ending> must_reach;
};

TEST(FaultAdd, EachFailingReadOrWriteLeavesOnlyCompleteEntries) {
  const std::string eio = std::to_string(EIO);
  const Loop loops[] = {
      // A stored copy is written where the archive's position is.
      {"write", eio, {Ending::check_io}},
      {"write", std::to_string(ENOSPC), {Ending::disk_full}},
      {"read", eio, {Ending::check_io, Ending::engine}},
      // The headers, the placeholders and the engine's stream go where they belong with
      // positioned writes.
      {"pwrite", eio, {Ending::check_io, Ending::engine}},
      {"pwrite", std::to_string(ENOSPC), {Ending::check_io, Ending::engine}},
  };
  for (const bool existing : {true, false}) {
    TempDir t;
    ASSERT_EQ(::mkdir(t.file("in").c_str(), 0755), 0);
    t.write("in/B.LOG", number_list(100000));  // compressed, several engine blocks
    t.write("in/C.BIN", noise(20000));         // compressed, then stored: larger
    t.write("in/D.ZOO", std::string("Z").append(noise(5000, 7)));  // forced store
    t.write("in/E.TXT", "");                                       // stored, 0 bytes
    if (existing) {
      t.write("A.TXT", "abababab");
      ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
    }
    const std::string before = t.read("ARC.VY");
    const std::vector<std::string> args = {"c", "in/*.*", "arc"};
    const RunResult clean = run_vyko(args, in_dir(t.path()));
    ASSERT_EQ(clean.exit_code, 0) << clean.out;
    const std::string full = t.read("ARC.VY");
    const std::vector<std::size_t> ends = entry_ends(full, before.size());
    ASSERT_EQ(ends.size(), 5u);

    for (const Loop& loop : loops) {
      std::set<Ending> reached;
      bool finished = false;
      for (int n = 1; n < 500 && !finished; ++n) {
        const Fault fault{loop.op, n, loop.how};
        SCOPED_TRACE(fault.text() + (existing ? ", existing archive" : ", new archive"));
        if (existing) {
          t.write("ARC.VY", before);
        } else {
          std::remove(t.file("ARC.VY").c_str());
        }
        const RunResult r = run_vyko(args, with_fault(in_dir(t.path()), fault));
        if (!fault_fired(r)) {
          finished = true;
          EXPECT_EQ(r.exit_code, 0);
          EXPECT_TRUE(t.read("ARC.VY") == full);
          continue;
        }
        const RunEnding e = ending_of(r.out);
        if (e.how == Ending::none) {  // absorbed: a read loop went on after a partial read
          EXPECT_EQ(r.exit_code, 0);
          EXPECT_EQ(mask_seconds(r.out), mask_seconds(clean.out));
          EXPECT_TRUE(t.read("ARC.VY") == full);
          continue;
        }
        reached.insert(e.how);
        EXPECT_EQ(r.exit_code, e.how == Ending::disk_full ? 99 : 1);
        EXPECT_TRUE(mask_seconds(clean.out).starts_with(mask_seconds(e.before))) << r.out;
        // Entries whose report line was completed are in the archive, nothing else.
        const std::size_t complete = count_of(r.out, "  CRC: ");
        ASSERT_LT(complete, ends.size());
        if (!existing && complete == 0) {
          EXPECT_FALSE(t.exists("ARC.VY"));
        } else {
          EXPECT_TRUE(t.read("ARC.VY") == full.substr(0, ends[complete]))
              << complete << " complete entries";
        }
      }
      EXPECT_TRUE(finished) << loop.op << ":" << loop.how;
      EXPECT_EQ(reached, loop.must_reach) << loop.op << ":" << loop.how;
    }
  }
}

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
