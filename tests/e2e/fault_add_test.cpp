// The add command under failures the fault loops do not hold it to: a failing sync, which
// must be an error and never the summary of a success, a kill while an add copies its entry
// into an archive made meanwhile, and kills at random moments while it stores archives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/add/placeholder.h"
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
    if (left != before && left != full) {
      ++killed_in_copy;
      // The copy writes the placeholder of its place first, as every entry does.
      const auto mark = placeholder_at(static_cast<std::int64_t>(before.size()));
      if (left.size() >= before.size() + kHeaderBytes) {
        EXPECT_TRUE(
            left.compare(before.size(), kHeaderBytes, std::string(mark.begin(), mark.end())) == 0);
      }
    }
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

// Where the chain of complete entries at the start of `archive` ends.
std::size_t chain_end(const std::string& archive) {
  std::size_t pos = 0;
  while (pos + kHeaderBytes <= archive.size() && archive.compare(pos, 4, "VYvy") == 0) {
    const FILEHEADER h = decode_header(reinterpret_cast<const std::uint8_t*>(archive.data()) + pos);
    const std::size_t next = pos + kHeaderBytes + static_cast<std::size_t>(h.COMPFILESIZE);
    if (h.COMPFILESIZE < 0 || next > archive.size()) break;
    pos = next;
  }
  return pos;
}

// The files of `names` whose report line `out` holds whole (up to its CRC).
std::vector<std::string> reported(const std::string& out, const std::vector<std::string>& names) {
  std::vector<std::string> done;
  for (const std::string& n : names) {
    const std::size_t line = out.find(n + ",");
    if (line == std::string::npos) continue;
    const std::size_t crc = out.find("  CRC: ", line);
    if (crc != std::string::npos && out.find("\r\n", crc) != std::string::npos) done.push_back(n);
  }
  return done;
}

// An add killed outright (kill -9) at random moments while it stores files that are archives
// themselves, each of stored entries and ending in an unfinished entry of its own; its plain
// copies are slowed, so that most kills land in one, where the inner archive's headers lie
// behind the placeholder. The next add cuts away whatever the kill left, succeeds, and keeps
// every entry reported before the kill.
TEST(FaultAdd, AKillWhileStoringArchivesLeavesOnlyATailToCut) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  TempDir t;
  std::filesystem::create_directory(t.file("src"));
  std::filesystem::create_directory(t.file("in"));
  const std::vector<std::string> inner = {"IN1.VY", "IN2.VY", "IN3.VY"};
  for (std::uint32_t k = 0; k < inner.size(); ++k) {
    for (std::uint32_t j = 0; j < 3; ++j) {
      t.write("src/N" + std::to_string(j) + ".BIN", noise(1 << 20, 10 * k + j + 1));
    }
    const std::string name = "in/" + inner[k];
    ASSERT_EQ(run_vyko({"c", "src/*.BIN", name}, in_dir(t.path())).exit_code, 0);
    RunOptions killed = in_dir(t.path());
    killed.binary = vyko_fault_binary();
    killed.env = {{"VYKO_FAULT", "pwrite:3:kill"}, {"VYKO_THREADS", "0"}};
    ASSERT_EQ(run_vyko({"c", "src/N0.BIN", name}, killed).term_signal, SIGKILL);
  }
  t.write("A.TXT", "abababab");
  t.write("X.TXT", "xxxx");
  ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
  const std::string before = t.read("ARC.VY");
  RunOptions slowed = in_dir(t.path());
  slowed.binary = vyko_fault_binary();
  slowed.env = {{"VYKO_FAULT", "write:1:slow"}, {"VYKO_THREADS", "0"}};
  const auto started = std::chrono::steady_clock::now();
  const RunResult whole = run_vyko({"c", "in/*.VY", "arc"}, slowed);
  const auto duration = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(whole.exit_code, 0) << whole.out << whole.err;
  ASSERT_EQ(entry_names(t.read("ARC.VY")),
            (std::vector<std::string>{"A.TXT", "IN1.VY", "IN2.VY", "IN3.VY"}));

  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  int inner_headers_behind = 0;
  // Every other kill lands in the plain copy of one of the files, wherever the engine's
  // time goes (a sanitizer slows it down more than the copies): the copy begins where the
  // archive is cut back to the end of the engine's placeholder, and takes a millisecond and
  // more for each of its 40 KiB blocks.
  std::uniform_int_distribution<long> in_copy(0, 70000);
  std::uniform_int_distribution<int> which(1, static_cast<int>(inner.size()));
  for (int i = 0; i < 12; ++i) {
    const bool copy = i % 2 == 1;
    const int copies = copy ? which(random) : 0;
    const long wait = copy ? in_copy(random) : moment(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(i) + " after " +
                 std::to_string(wait) + " us" +
                 (copy ? " of copy " + std::to_string(copies) : std::string()));
    t.write("ARC.VY", before);
    VykoProcess add({"c", "in/*.VY", "arc"}, slowed);
    ASSERT_TRUE(add.read_until(" --> ")) << add.out();
    std::uintmax_t last = 0;
    for (int seen = 0; seen < copies && add.running();) {
      const std::uintmax_t size = std::filesystem::file_size(t.file("ARC.VY"));
      if (size < last) ++seen;
      last = size;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    add.signal(SIGKILL);
    const RunResult r = add.finish();
    const std::vector<std::string> done = reported(r.out, inner);
    // A placeholder with an inner archive's header behind it, past the complete entries:
    // the old rule took that for a zeroed sector in the middle.
    const std::string left = t.read("ARC.VY");
    if (left.find("VYvy", chain_end(left) + 1) != std::string::npos) ++inner_headers_behind;
    const RunResult next = run_vyko({"c", "X.TXT", "arc"}, in_dir(t.path()));
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    std::vector<std::string> names = entry_names(t.read("ARC.VY"));
    ASSERT_GE(names.size(), 2u + done.size());
    EXPECT_EQ(names.front(), "A.TXT");
    EXPECT_EQ(names.back(), "X.TXT");
    // Every entry reported is there, in order, and at most the one being added besides
    // (complete, its line not yet written).
    names = std::vector<std::string>(names.begin() + 1, names.end() - 1);
    EXPECT_TRUE(names.size() == done.size() || names.size() == done.size() + 1) << r.out;
    EXPECT_TRUE(std::equal(names.begin(), names.end(), inner.begin())) << r.out;
  }
  EXPECT_GE(inner_headers_behind, 3) << "the kills reached the copies";
}

}  // namespace
}  // namespace vyko::test
