// The archive among other processes, against the real binary: closed standard descriptors,
// locks held by other processes, adds running side by side, a list during an add, an add
// killed outright and the next add, a damaged or unfinished chain, a break in a shell loop,
// and an input that shrinks while it is added.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/file_header.h"
#include "e2e/add_test_util.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

using Names = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Text that compresses, `n` bytes of numbered lines.
std::string text_data(std::size_t n) {
  std::string s;
  for (std::uint64_t i = 0; s.size() < n; ++i) {
    s += "line " + std::to_string(i * 7919 % 100000) + " of many\n";
  }
  s.resize(n);
  return s;
}

// `prefix` followed by the number `i`, built by appending: GCC 12 warns (falsely,
// -Wrestrict) about the inlined copies of a chain of operator+ that begins with a literal.
std::string numbered(std::string prefix, int i) {
  return prefix.append(std::to_string(i));
}

// Writes `data` to `name` under `t`, making its directory first.
void put(const TempDir& t, const std::string& name, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(t.file(name)).parent_path());
  t.write(name, data);
}

// The restored files of `archive` (run R into a fresh directory `out` under `t`), by name.
bool restores_identically(const TempDir& t, const std::string& archive,
                          const std::vector<std::pair<std::string, std::string>>& files) {
  std::filesystem::remove_all(t.file("out"));
  std::filesystem::create_directory(t.file("out"));
  const RunResult r = run_vyko({"r", archive, "out"}, in_dir(t.path()));
  if (r.exit_code != 0 || r.out.find("CRC ERROR") != std::string::npos) return false;
  for (const auto& [name, data] : files) {
    if (t.read("out/" + name) != data) return false;
  }
  return true;
}

// Holds an advisory lock on a file, as another program would.
class HeldLock {
 public:
  HeldLock(const std::string& path, int op) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, op), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class Surroundings : public testing::Test {
 protected:
  void SetUp() override {
    t.write("A.TXT", "abababab");
    t.write("B.TXT", text_data(5000));
    ASSERT_EQ(run_vyko({"c", "?.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
    before = t.read("ARC.VY");
  }
  RunResult run(const std::vector<std::string>& args) { return run_vyko(args, in_dir(t.path())); }
  Names listed() {
    const RunResult r = run({"l", "arc"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("corrupted"), std::string::npos) << r.out;
    return entry_names(t.read("ARC.VY"));
  }

  TempDir t;
  std::string before;
};

TEST_F(Surroundings, EachCommandWithAClosedStandardDescriptor) {
  t.write("C.TXT", "cdcdcdcd");
  struct Case {
    std::vector<std::string> args;
    bool adds;
  };
  const Case cases[] = {{{"c", "C.TXT", "arc"}, true},
                        {{"l", "arc"}, false},
                        {{"f", "arc"}, false},
                        {{"r", "arc", "out"}, false},
                        {{"d", "arc", "out"}, false}};
  for (const Case& c : cases) {
    // The run with everything open, for comparison.
    t.write("ARC.VY", before);
    std::filesystem::remove_all(t.file("out"));
    std::filesystem::create_directory(t.file("out"));
    const RunResult clean = run(c.args);
    ASSERT_EQ(clean.exit_code, 0) << c.args[0];
    const std::string archive = t.read("ARC.VY");
    for (const int fd : {0, 1, 2}) {
      SCOPED_TRACE(c.args[0] + " with descriptor " + std::to_string(fd) + " closed");
      t.write("ARC.VY", before);
      std::filesystem::remove_all(t.file("out"));
      std::filesystem::create_directory(t.file("out"));
      t.write("out/A.TXT", "mine");  // D asks about it; with no keyboard the answer is no
      RunOptions opt = in_dir(t.path());
      opt.closed = {fd};
      opt.stdin_data = std::string(fd == 0 ? 0 : 1, 'y');
      const RunResult r = run_vyko(c.args, opt);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_TRUE(t.read("ARC.VY") == archive) << "the archive is as a clean run leaves it";
      if (fd != 1 && !c.adds && c.args[0] != "d" && c.args[0] != "r") {
        EXPECT_EQ(r.out, clean.out);
      }
      if (c.args[0] == "r" || c.args[0] == "d") {
        EXPECT_EQ(t.read("out/B.TXT"), text_data(5000));
        const bool asked_no = c.args[0] == "d" && fd == 0;
        EXPECT_EQ(t.read("out/A.TXT"), asked_no ? "mine" : "abababab");
      }
    }
  }
}

TEST_F(Surroundings, CommandsWaitForAConflictingLockAndSaySo) {
  struct Case {
    std::vector<std::string> args;
    int held;  // the other program's lock
  };
  t.write("C.TXT", "cdcdcdcd");
  const Case cases[] = {{{"l", "arc"}, LOCK_EX},
                        {{"r", "arc", "out"}, LOCK_EX},
                        {{"c", "C.TXT", "arc"}, LOCK_SH},
                        {{"c", "C.TXT", "arc"}, LOCK_EX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.held == LOCK_EX ? " against a writer" : " against a reader"));
    t.write("ARC.VY", before);
    std::filesystem::remove_all(t.file("out"));
    std::filesystem::create_directory(t.file("out"));
    HeldLock lock(t.file("ARC.VY"), c.held);
    VykoProcess p(c.args, in_dir(t.path()));
    ASSERT_TRUE(p.read_until("vyko: waiting for ", true)) << p.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(p.running());
    EXPECT_TRUE(t.read("ARC.VY") == before);
    lock.release();
    const RunResult r = p.finish();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err.find("waiting"), r.err.rfind("waiting")) << "said once";
    if (c.args[0] == "c") {
      EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT", "B.TXT", "C.TXT"}));
    } else {
      EXPECT_TRUE(r.out.find("B.TXT") != std::string::npos) << r.out;
    }
  }
}

TEST_F(Surroundings, ABreakEndsTheWaitAndLeavesTheArchive) {
  t.write("C.TXT", "cdcdcdcd");
  HeldLock lock(t.file("ARC.VY"), LOCK_EX);
  VykoProcess p({"c", "C.TXT", "arc"}, in_dir(t.path()));
  ASSERT_TRUE(p.read_until("vyko: waiting for ", true)) << p.err();
  p.signal(SIGINT);
  EXPECT_EQ(p.finish().term_signal, SIGINT);
  EXPECT_TRUE(t.read("ARC.VY") == before);
}

// The name is looked at again once the lock is taken: the writer that held it may have
// replaced the archive, or removed a new one it could not complete.
TEST_F(Surroundings, AReaderOpensTheNameAgainAfterTheLock) {
  t.write("Z.TXT", "zzzz");
  ASSERT_EQ(run({"c", "Z.TXT", "other"}).exit_code, 0);
  {
    HeldLock lock(t.file("ARC.VY"), LOCK_EX);
    VykoProcess p({"l", "arc"}, in_dir(t.path()));
    ASSERT_TRUE(p.read_until("vyko: waiting for ", true)) << p.err();
    ASSERT_EQ(std::rename(t.file("OTHER.VY").c_str(), t.file("ARC.VY").c_str()), 0);
    lock.release();
    const RunResult r = p.finish();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Z.TXT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("B.TXT"), std::string::npos) << r.out;
  }
  {
    HeldLock lock(t.file("ARC.VY"), LOCK_EX);
    VykoProcess p({"l", "arc"}, in_dir(t.path()));
    ASSERT_TRUE(p.read_until("vyko: waiting for ", true)) << p.err();
    ASSERT_EQ(::unlink(t.file("ARC.VY").c_str()), 0);
    lock.release();
    const RunResult r = p.finish();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Requested file: ARC.VY not found"), std::string::npos) << r.out;
  }
}

TEST_F(Surroundings, AddsSideBySideAllKeepTheirEntries) {
  const std::string big = text_data(8 << 20);
  put(t, "big/BIG.TXT", big);
  put(t, "small/S.TXT", "small");
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing archive" : "new archive");
    if (existing) {
      t.write("ARC.VY", before);
    } else {
      std::remove(t.file("ARC.VY").c_str());
    }
    VykoProcess first({"c", "big/BIG.TXT", "arc"}, in_dir(t.path()));
    VykoProcess second({"c", "small/S.TXT", "arc"}, in_dir(t.path()));
    EXPECT_EQ(first.finish().exit_code, 0);
    EXPECT_EQ(second.finish().exit_code, 0);
    Names names = listed();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, existing ? (Names{"A.TXT", "B.TXT", "BIG.TXT", "S.TXT"})
                              : (Names{"BIG.TXT", "S.TXT"}));
    EXPECT_TRUE(restores_identically(t, "arc", {{"BIG.TXT", big}, {"S.TXT", "small"}}));
  }

  // Four at once, three small files each, into a new archive.
  std::remove(t.file("ARC.VY").c_str());
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::unique_ptr<VykoProcess>> adds;
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j) {
      const std::string name = numbered("F", i).append(std::to_string(j)).append(".TXT");
      files.emplace_back(name, text_data(static_cast<std::size_t>(1000 * i * j)));
      put(t, numbered("d", i).append("/").append(name), files.back().second);
    }
  }
  for (int i = 1; i <= 4; ++i) {
    adds.push_back(std::make_unique<VykoProcess>(
        std::vector<std::string>{"c", "d" + std::to_string(i) + "/*.*", "arc"}, in_dir(t.path())));
  }
  for (auto& p : adds) EXPECT_EQ(p->finish().exit_code, 0);
  EXPECT_EQ(listed().size(), 12u);
  EXPECT_TRUE(restores_identically(t, "arc", files));
}

TEST_F(Surroundings, AListDuringAnAddWaitsForIt) {
  t.write("BIG.TXT", text_data(16 << 20));
  VykoProcess add({"c", "BIG.TXT", "arc"}, in_dir(t.path()));
  ASSERT_TRUE(add.read_until(" --> ")) << add.out();
  const RunResult list = run({"l", "arc"});
  EXPECT_EQ(add.finish().exit_code, 0);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out.find("corrupted"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("BIG.TXT"), std::string::npos) << list.out;
}

// An add killed outright (SIGKILL) at moments spread over a large file that does not
// compress, then another add: every complete entry is reachable, the unfinished one gone.
TEST_F(Surroundings, AnAddKilledOutrightIsCutAwayByTheNext) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  t.write("BIG.BIN", noise(8 << 20));
  t.write("X.TXT", "xxxx");
  const auto started = Clock::now();
  ASSERT_EQ(run({"c", "BIG.BIN", "arc"}).exit_code, 0);
  const auto whole = Clock::now() - started;
  const std::string full = t.read("ARC.VY");
  const std::string big_entry = full.substr(before.size());
  for (const bool existing : {true, false}) {
    for (int i = 0; i <= 8; ++i) {
      SCOPED_TRACE((existing ? "existing archive, moment " : "new archive, moment ") +
                   std::to_string(i));
      if (existing) {
        t.write("ARC.VY", before);
      } else {
        std::remove(t.file("ARC.VY").c_str());
      }
      VykoProcess add({"c", "BIG.BIN", "arc"}, in_dir(t.path()));
      ASSERT_TRUE(add.read_until(" --> ")) << add.out();
      std::this_thread::sleep_for(whole * i / 8);
      add.signal(SIGKILL);
      (void)add.finish();
      // The kill may land before the entry was complete, or after (before the exit).
      const std::string left = t.read("ARC.VY");
      const std::string start = existing ? before : "";
      const bool finished = left == start + big_entry;
      const bool unfinished_left = !finished && left != start;
      const RunResult next = run({"c", "X.TXT", "arc"});
      EXPECT_EQ(next.exit_code, 0) << next.out;
      Names want = existing ? Names{"A.TXT", "B.TXT"} : Names{};
      if (finished) want.push_back("BIG.BIN");
      want.push_back("X.TXT");
      EXPECT_EQ(listed(), want);
      EXPECT_EQ(next.err.find("of an unfinished entry") != std::string::npos, unfinished_left)
          << next.err;
    }
  }
}

TEST_F(Surroundings, AnUnfinishedEntryAtTheEndIsCutAwayAndSaidSo) {
  t.write("C.TXT", "cdcdcdcd");
  const std::string placeholder(122, '\0');
  struct Case {
    const char* what;
    std::string archive;
    std::size_t dropped;
  };
  const Case cases[] = {
      {"a placeholder and part of its data", before + placeholder + "some data", 131},
      {"a header cut off", before + before.substr(0, 50), 50},
      {"the signature alone", "VYvy", 4},
      {"a placeholder and data holding a signature but no complete entry",
       before + placeholder + before.substr(0, 100), 222},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.write("ARC.VY", c.archive);
    const RunResult r = run({"c", "C.TXT", "arc"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.err.find("cut away " + std::to_string(c.dropped) + " bytes of an unfinished entry"),
              std::string::npos)
        << r.err;
    const std::string kept = c.archive.substr(0, c.archive.size() - c.dropped);
    EXPECT_TRUE(t.read("ARC.VY").starts_with(kept));
    const Names want = kept.empty() ? Names{"C.TXT"} : Names{"A.TXT", "B.TXT", "C.TXT"};
    EXPECT_EQ(listed(), want);
  }
}

TEST_F(Surroundings, ADamagedChainIsRefusedAndLeftAsItWas) {
  t.write("C.TXT", "cdcdcdcd");
  const ReadEntry first = read_entries(before)[0];
  const std::size_t second = first.raw_header.size() + first.data.size();
  std::string no_signature = before;
  no_signature[second] = 'X';
  std::string past_end = before;
  past_end.resize(past_end.size() - 10);
  // A zeroed sector in the middle of an old archive: a header of zeros, then its data and
  // complete entries. It is no unfinished last entry, and nothing behind it is cut away.
  std::string zeroed = before + before;
  std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(second), kHeaderBytes, '\0');
  // A header the list command would step by its own size (0) and never pass.
  std::string size_zero = before + before;
  size_zero[second + 6] = '\0';
  size_zero[second + 7] = '\0';
  struct Case {
    const char* what;
    std::string archive;
    std::string message;
  };
  const Case cases[] = {
      {"a middle header without the signature", no_signature + before,
       "damaged: no entry header at byte " + std::to_string(second)},
      {"data that runs past the end", past_end,
       "damaged: the entry at byte " + std::to_string(second) + " runs past its end"},
      {"a zeroed header in the middle", zeroed,
       "damaged: a zeroed header at byte " + std::to_string(second) +
           " has a complete entry behind it (at byte " + std::to_string(before.size()) + ")"},
      {"a HEADERSIZE of 0", size_zero,
       "damaged: the header at byte " + std::to_string(second) + " gives its size as 0, not 122"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.write("ARC.VY", c.archive);
    const RunResult r = run({"c", "C.TXT", "arc"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.message + "; nothing was added"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("vyko --salvage " + real_dir(t) + "/ARC.VY"), std::string::npos) << r.err;
    EXPECT_TRUE(t.read("ARC.VY") == c.archive);
  }
}

// The archive renamed and another put in its place, or cut short, by another program while
// a multi-file add runs (the add held with SIGSTOP once its first file is reported): the
// add never writes into a file it did not lock, stops with a notice and exit code 1, and
// reports as added only what is whole in the file it locked.
TEST_F(Surroundings, AnArchiveRenamedOrCutDuringAnAddStopsIt) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "F" + std::to_string(i) + ".DAT";
    files.emplace_back(name, text_data(static_cast<std::size_t>(3 << 20) + i));
    t.write(name, files.back().second);
  }
  t.write("Z.TXT", "zzzz");
  ASSERT_EQ(run({"c", "Z.TXT", "other"}).exit_code, 0);
  const std::string other = t.read("OTHER.VY");
  enum class Change { renamed, cut_between_entries, cut_within_an_entry };
  for (const Change change :
       {Change::renamed, Change::cut_between_entries, Change::cut_within_an_entry}) {
    const bool rename = change == Change::renamed;
    SCOPED_TRACE(rename                                  ? "renamed and replaced"
                 : change == Change::cut_between_entries ? "cut to 100 bytes between entries"
                                                         : "cut to 100 bytes within an entry");
    t.write("ARC.VY", before);
    std::remove(t.file("OLD.VY").c_str());
    t.write("B.VY", other);
    RunOptions opt = in_dir(t.path());
    opt.env.emplace_back("VYKO_THREADS", "0");
    VykoProcess add({"c", "*.DAT", "arc"}, opt);
    ASSERT_TRUE(add.read_until("  CRC: ")) << add.out();
    // The next file's line shows once its placeholder is written; its data is on the way.
    if (change == Change::cut_within_an_entry) {
      // Held once a good part of the next entry's data is written, so that the cut takes
      // some of it away and the run's later writes leave a hole.
      ASSERT_TRUE(add.read_until(".DAT,")) << add.out();
      const auto size_now = [&] { return std::filesystem::file_size(t.file("ARC.VY")); };
      const std::uintmax_t from = size_now();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (size_now() < from + 200000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    add.signal(SIGSTOP);
    if (rename) {
      ASSERT_EQ(std::rename(t.file("ARC.VY").c_str(), t.file("OLD.VY").c_str()), 0);
      ASSERT_EQ(std::rename(t.file("B.VY").c_str(), t.file("ARC.VY").c_str()), 0);
    } else {
      ASSERT_EQ(::truncate(t.file("ARC.VY").c_str(), 100), 0);
    }
    add.signal(SIGCONT);
    const RunResult r = add.finish();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out.find("File(s) added"), std::string::npos) << r.out;
    const std::size_t reported =
        static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [&](const auto& f) {
          return r.out.find(f.first + ",") != std::string::npos &&
                 r.out.find("  CRC: ", r.out.find(f.first + ",")) != std::string::npos;
        }));
    ASSERT_GE(reported, 1u);
    ASSERT_LT(reported, files.size()) << "the add ended before it was held";
    if (rename) {
      EXPECT_NE(r.err.find("renamed, replaced or removed"), std::string::npos) << r.err;
      EXPECT_TRUE(t.read("ARC.VY") == other) << "never written into";
      // The file it locked holds the entries it reported, whole, and nothing else.
      const std::string old = t.read("OLD.VY");
      ASSERT_TRUE(old.starts_with(before));
      Names want = {"A.TXT", "B.TXT"};
      for (std::size_t i = 0; i < reported; ++i) want.push_back(files[i].first);
      EXPECT_EQ(entry_names(old), want);
      ASSERT_EQ(std::rename(t.file("OLD.VY").c_str(), t.file("ARC.VY").c_str()), 0);
      EXPECT_TRUE(restores_identically(
          t, "arc", std::vector(files.begin(), files.begin() + static_cast<long>(reported))));
    } else {
      EXPECT_NE(r.err.find("another program changed the archive"), std::string::npos) << r.err;
      const std::string cut = t.read("ARC.VY");
      // The notice says what was done, and the file is so: cut back to the hole the run's
      // later writes left behind the cut, or left as it is.
      const std::size_t hole_at = r.err.find("(a hole at byte ");
      if (change == Change::cut_within_an_entry) {
        ASSERT_NE(hole_at, std::string::npos) << r.err;
      }
      if (hole_at != std::string::npos) {
        const std::size_t n = std::stoul(r.err.substr(hole_at + 16));
        EXPECT_NE(r.err.find("the file is cut back to " + std::to_string(n) + " bytes"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(cut.size(), n);
      } else {
        EXPECT_NE(r.err.find("it is left as it is"), std::string::npos) << r.err;
      }
      EXPECT_TRUE(cut.starts_with(before.substr(0, 100)));
      // No header describes data that was cut away: every header behind the cut that
      // the signature marks is an entry that salvage proves whole.
      std::filesystem::create_directory(t.file("SAVED"));
      const RunResult saved = run({"--salvage", "ARC.VY", "--to", "SAVED"});
      for (std::size_t p = cut.find("VYvy", 100); p != std::string::npos && p + 122 <= cut.size();
           p = cut.find("VYvy", p + 1)) {
        const FILEHEADER h = decode_header(reinterpret_cast<const std::uint8_t*>(cut.data()) + p);
        if (h.HEADERSIZE != 122) continue;
        EXPECT_NE(saved.out.find("at offset " + std::to_string(p) + ","), std::string::npos)
            << "a header at " << p << " over data that is not whole\n"
            << saved.out;
      }
      std::filesystem::remove_all(t.file("SAVED"));
    }
  }
}

// truncate(1), another program, cuts the archive to 100 bytes while an add writes a large
// entry (the add held with SIGSTOP meanwhile, once 4 MB of it are written): the add's later
// writes fill the file up again behind a hole. It stops with exit code 1 and says that it
// cut the file back to that hole, and the file is so: no tens of MB of the run's writes stay
// behind the hole. So for a compressed entry, for a stream the copy of a stored entry would
// replace (the cut found before that copy covers it), and for that copy itself.
TEST_F(Surroundings, ACutDuringALargeAddIsCutBackAsTheNoticeSays) {
  if (::access("/usr/bin/truncate", X_OK) != 0) GTEST_SKIP() << "no truncate(1) here";
  struct Case {
    const char* what;
    std::string name;
    std::string data;
  };
  std::string arc = noise(40 << 20);
  arc[0] = 26;  // an ARC archive's first byte: stored without compressing
  const Case cases[] = {{"compressed", "BIG.TXT", text_data(64 << 20)},
                        {"stored after its stream", "BIG.BIN", noise(40 << 20)},
                        {"stored from the start", "BIG.ARC", arc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.write("ARC.VY", before);
    t.write(c.name, c.data);
    VykoProcess add({"c", c.name, "arc"}, in_dir(t.path()));
    ASSERT_TRUE(add.read_until(" --> ")) << add.out();
    const auto size_now = [&] { return std::filesystem::file_size(t.file("ARC.VY")); };
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (size_now() < before.size() + (4 << 20) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    add.signal(SIGSTOP);
    ASSERT_LT(size_now(), before.size() + (12 << 20)) << "held before the end of its data";
    RunOptions cutter = in_dir(t.path());
    cutter.binary = "/usr/bin/truncate";
    ASSERT_EQ(run_vyko({"-s", "100", "ARC.VY"}, cutter).exit_code, 0);
    add.signal(SIGCONT);
    const RunResult r = add.finish();
    std::remove(t.file(c.name).c_str());
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out.find("File(s) added"), std::string::npos) << r.out;
    const std::size_t at = r.err.find("(a hole at byte ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::uintmax_t n = std::stoull(r.err.substr(at + 16));
    EXPECT_NE(r.err.find("the file is cut back to " + std::to_string(n) + " bytes"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(size_now(), n);
    EXPECT_LT(n, before.size() + (12 << 20));
    struct stat st {};
    ASSERT_EQ(::stat(t.file("ARC.VY").c_str(), &st), 0);
    EXPECT_LE(static_cast<std::uintmax_t>(st.st_blocks) * 512, n + (1 << 20)) << "no data kept";
    EXPECT_TRUE(t.read("ARC.VY").starts_with(before.substr(0, 100)));
  }
}

// Ctrl-C at a terminal reaches the shell and vyko alike (one process group): vyko ends by
// the signal, so the shell stops the loop rather than going on with the next add.
TEST_F(Surroundings, ABreakStopsAShellLoop) {
  t.write("BIG.BIN", noise(16 << 20));
  RunOptions opt = in_dir(t.path());
  opt.binary = "/bin/bash";
  opt.own_process_group = true;
  opt.env.emplace_back("VYKO", vyko_binary());
  VykoProcess shell({"-c", "for n in 1 2 3; do \"$VYKO\" c BIG.BIN arc; echo \"after $n\"; done"},
                    opt);
  ASSERT_TRUE(shell.read_until(" --> ")) << shell.out();
  shell.signal(SIGINT, true);
  const RunResult r = shell.finish();
  EXPECT_EQ(r.term_signal, SIGINT) << "exit code " << r.exit_code;
  EXPECT_EQ(r.out.find("after"), std::string::npos) << r.out;
  EXPECT_TRUE(t.read("ARC.VY") == before);
}

// A file cut short while it is added: the entry holds exactly the bytes read, with their
// CRC, the report line shows that size, and standard error names the file.
TEST_F(Surroundings, AnInputThatShrinksWhileItIsAddedGetsAnEntryOfWhatWasRead) {
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {{"compressed", text_data(64 << 20)}, {"stored", noise(32 << 20)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.write("ARC.VY", before);
    t.write("SHRINK.DAT", c.data);
    VykoProcess add({"c", "SHRINK.DAT", "arc"}, in_dir(t.path()));
    ASSERT_TRUE(add.read_until(" --> ")) << add.out();
    ASSERT_EQ(::truncate(t.file("SHRINK.DAT").c_str(), 1000), 0);
    const RunResult r = add.finish();
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.err.find("SHRINK.DAT changed while it was read"), std::string::npos) << r.err;
    const std::vector<ReadEntry> entries = read_entries(t.read("ARC.VY"));
    ASSERT_EQ(entries.size(), 3u);
    const FILEHEADER& h = entries[2].header;
    ASSERT_LT(h.ORIGFILESIZE, static_cast<std::int32_t>(c.data.size()));
    const std::string size = rjust(std::to_string(h.ORIGFILESIZE), 7);
    EXPECT_NE(r.out.find("  SHRINK.DAT," + size + " --> "), std::string::npos) << r.out;
    std::filesystem::remove_all(t.file("out"));
    std::filesystem::create_directory(t.file("out"));
    const RunResult restored = run({"r", "arc", "out"});
    EXPECT_EQ(restored.out.find("CRC ERROR"), std::string::npos) << restored.out;
    const std::string back = t.read("out/SHRINK.DAT");
    EXPECT_EQ(back.size(), static_cast<std::size_t>(h.ORIGFILESIZE));
    EXPECT_TRUE(c.data.starts_with(back));
  }
}

}  // namespace
}  // namespace vyko::test
