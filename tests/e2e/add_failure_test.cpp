// The add command's failures: what it says, its exit code, and that the archive holds
// exactly the entries that were complete before.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/add_test_util.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

using Names = std::vector<std::string>;

std::string check_io_report(int io_result, const std::string& path) {
  return "\r\n\aIOResult: " + rjust(std::to_string(io_result), 3) +
         " DOS Error:   0 while reading/writing File: " + path +
         "\r\nPress any key to continue....\a\r\n\r\n";
}

std::string progress(const std::string& name, std::int64_t size, const std::string& arc) {
  return rjust(name, 12) + "," + rjust(std::to_string(size), 7) + " --> " + arc + ",";
}

// A sparse file of `size` bytes, beginning with `head`.
void sparse_file(const std::string& path, const std::string& head, off_t size) {
  write_file(path, head);
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(AddFailure, TargetThatIsNotAnArchiveIsLeftAsItWas) {
  TempDir t;
  const std::string arc = real_dir(t) + "/ARC.VY";
  t.write("A.TXT", "abab");
  t.write("ARC.VY", "This is a letter, not an archive.");
  const RunResult r = run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            banner() + "\r\n\aOutput file: " + arc + " is not a valid compress file\r\n\r\n");
  EXPECT_EQ(t.read("ARC.VY"), "This is a letter, not an archive.");
}

TEST(AddFailure, TargetTooShortForASignatureIsAnIoError) {
  for (const std::string content : {"", "V", "VY", "VYv"}) {
    SCOPED_TRACE(content.size());
    TempDir t;
    const std::string arc = real_dir(t) + "/ARC.VY";
    t.write("A.TXT", "abab");
    t.write("ARC.VY", content);
    const RunResult r = run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, banner() + check_io_report(100, arc));
    EXPECT_EQ(t.read("ARC.VY"), content);
  }
}

// A full disk, made with a file-size limit, at three places: the placeholder header, the
// engine's stream, and the plain copy of a forced store. An existing archive is cut back
// to its complete entries; one that this run created is removed.
TEST(AddFailure, FullDiskLeavesOnlyCompleteEntries) {
  struct Case {
    const char* where;
    const char* name;
    std::string content;
    std::size_t room;  // bytes the archive may grow by
    int exit_code;
  };
  const Case cases[] = {
      {"placeholder", "B.TXT", std::string(20000, 'b'), 60, 1},
      {"engine", "B.TXT", std::string(20000, 'b'), 122 + 40, 1},
      {"copy", "B.ZOO", std::string("Z").append(noise(50000)), 122 + 41000, 99},
  };
  for (const Case& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.where) + (existing ? ", existing archive" : ", new archive"));
      TempDir t;
      const std::string arc = real_dir(t) + "/ARC.VY";
      t.write(c.name, c.content);
      if (existing) {
        t.write("A.TXT", "abababab");
        ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
      }
      const std::string before = t.read("ARC.VY");
      const RunResult r = run_vyko({"c", c.name, "arc"}, in_dir(t.path(), before.size() + c.room));
      EXPECT_EQ(r.exit_code, c.exit_code);
      const std::string start =
          banner() + progress(c.name, static_cast<std::int64_t>(c.content.size()), arc);
      if (std::string(c.where) == "placeholder") {
        EXPECT_EQ(r.out, banner() + check_io_report(101, arc));
      } else if (std::string(c.where) == "engine") {
        EXPECT_EQ(r.out.substr(0, start.size()), start);
        EXPECT_NE(r.out.find("SEVERE DISK I/O ERROR IN MODULE: VYKO1213.OBJ COMPRESS/DECOMPRESS"),
                  std::string::npos);
        const std::string tail =
            "\r\nError: 0 returned from VYKO1213.OBJ - Program Terminated\r\n\r\n";
        EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
      } else {
        EXPECT_EQ(r.out, start + "\r\n\aDISK FULL???\a\r\n\aDISK FULL???\a\r\n\r\n");
      }
      EXPECT_EQ(t.exists("ARC.VY"), existing);
      EXPECT_TRUE(t.read("ARC.VY") == before);
    }
  }
}

TEST(AddFailure, EmptyArcFileEndsTheCommandWithTheArchiveCutBack) {
  TempDir t;
  const std::string arc = real_dir(t) + "/ARC.VY";
  t.write("A.TXT", "abababab");
  ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
  const std::string before = t.read("ARC.VY");
  t.write("E.ARC", "");
  const RunResult r = run_vyko({"c", "E.ARC", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            banner() + progress("E.ARC", 0, arc) + check_io_report(100, real_dir(t) + "/E.ARC"));
  EXPECT_TRUE(t.read("ARC.VY") == before);
}

// A break request while the entry is incomplete (here: while the I/O error report waits
// for a key) ends the program by that signal, with the archive as it was before.
TEST(AddFailure, BreakRequestLeavesOnlyCompleteEntries) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing archive" : "new archive");
    TempDir t;
    t.write("E.ZOO", "");
    if (existing) {
      t.write("A.TXT", "abababab");
      ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
    }
    const std::string before = t.read("ARC.VY");
    VykoProcess run({"c", "E.ZOO", "arc"}, waiting_for_keys(t.path()));
    ASSERT_TRUE(run.read_until("Press any key")) << run.out();
    // A new archive gets its name only once its first entry is complete.
    EXPECT_EQ(t.exists("ARC.VY"), existing);
    if (existing) {
      EXPECT_EQ(std::filesystem::file_size(t.file("ARC.VY")), before.size() + 122);
    }
    run.signal(SIGINT);
    EXPECT_EQ(run.finish().term_signal, SIGINT);
    EXPECT_EQ(t.exists("ARC.VY"), existing);
    EXPECT_TRUE(t.read("ARC.VY") == before);
  }
}

// Breaks sent at moments spread over a whole add of a large file that does not compress
// (placeholder, engine, reopening, plain copy, header), and one sent once the plain copy
// has begun (the archive, grown by the engine's longer stream, was cut back): whenever
// the run ends by the break, the archive is exactly as before; when it finished first,
// the entry is complete.
TEST(AddFailure, BreakAtAnyMomentLeavesOnlyCompleteEntries) {
  TempDir t;
  t.write("A.TXT", "abababab");
  ASSERT_EQ(run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path())).exit_code, 0);
  const std::string before = t.read("ARC.VY");
  constexpr std::size_t kSize = 8 << 20;
  const std::size_t complete = before.size() + 122 + kSize;
  t.write("BIG.BIN", noise(kSize));

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  ASSERT_EQ(run_vyko({"c", "BIG.BIN", "arc"}, in_dir(t.path())).exit_code, 0);
  const auto whole = Clock::now() - started;
  const std::string full = t.read("ARC.VY");
  ASSERT_EQ(full.size(), complete);
  constexpr int kMoments = 12;
  for (int i = 0; i <= kMoments; ++i) {
    const bool in_copy = i == kMoments;
    SCOPED_TRACE(in_copy ? "during the plain copy" : "moment " + std::to_string(i));
    t.write("ARC.VY", before);
    VykoProcess run({"c", "BIG.BIN", "arc"}, waiting_for_keys(t.path()));
    ASSERT_TRUE(run.read_until(" --> ")) << run.out();
    if (in_copy) {
      // The stream outgrows the file, the archive is cut back and the plain copy begins:
      // the size is checked at each change of the archive (at least every 50 ms), the test
      // sleeping in between.
      const int changes = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(changes, 0);
      (void)::inotify_add_watch(changes, t.file("ARC.VY").c_str(), IN_MODIFY);
      bool grown = false;
      for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(t.file("ARC.VY"), ec);
        if (ec) break;
        if (size > complete) grown = true;
        if (grown && size < complete) break;
        pollfd changed{changes, POLLIN, 0};
        if (::poll(&changed, 1, 50) > 0) {
          char events[4096];
          (void)::read(changes, events, sizeof events);
        }
      }
      ::close(changes);
    } else {
      std::this_thread::sleep_for(whole * i / kMoments);
    }
    run.signal(SIGINT);
    const RunResult r = run.finish();
    const std::string after = t.read("ARC.VY");
    // A break cuts an unfinished entry away; one that lands after the entry was finished
    // (ended by the signal too) leaves it whole. Never anything in between.
    EXPECT_TRUE(r.term_signal == SIGINT || r.exit_code == 0) << r.exit_code;
    if (r.exit_code == 0) {
      EXPECT_TRUE(after == full) << "size " << after.size();
    }
    EXPECT_TRUE(after == before || after == full) << "size " << after.size();
  }
}

TEST(AddFailure, UnreadableInputIsReportedWithItsErrorNumber) {
  for (const bool earlier_file : {true, false}) {
    SCOPED_TRACE(earlier_file ? "after an added file" : "first file");
    TempDir t;
    ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
    const std::string arc = real_dir(t) + "/ARC.VY";
    if (earlier_file) t.write("A.TXT", "abababab");
    t.write("SECRET.TXT", "abab");
    ASSERT_EQ(::chmod(t.file("SECRET.TXT").c_str(), 0), 0);
    RunOptions opt = in_dir(t.path());
    opt.as_nobody = true;
    const RunResult r = run_vyko({"c", "*.txt", "arc"}, opt);
    if (r.no_privileges_to_drop) GTEST_SKIP() << "cannot drop privileges to make a file unreadable";
    EXPECT_EQ(r.exit_code, 1);
    const std::string added =
        earlier_file ? report_line("A.TXT", 8, arc, 8, "0", 0xF0E7) : std::string();
    EXPECT_TRUE(matches_with_seconds(
        r.out, banner() + added + "\r\n \aReturn Code error: 5 compressing SECRET.TXT\r\n\r\n"));
    // A new archive with nothing complete in it does not stay behind.
    EXPECT_EQ(t.exists("ARC.VY"), earlier_file);
    if (earlier_file) {
      EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT"}));
    }
  }
}

TEST(AddFailure, FilesOfTwoGibibytesOrMoreAreNotAdded) {
  TempDir t;
  const std::string arc = real_dir(t) + "/ARC.VY";
  t.write("A.TXT", "abababab");
  sparse_file(t.file("BIG.DAT"), "", off_t{1} << 31);
  t.write("C.TXT", "abab");
  const RunResult r = run_vyko({"c", "*.*", "arc"}, in_dir(t.path()));
  EXPECT_EQ(r.exit_code, 0);
  const std::string out = banner() + report_line("A.TXT", 8, arc, 8, "0", 0xF0E7) +
                          "\aBIG.DAT not added: too large for an archive entry (limit 2 GiB)\r\n" +
                          report_line("C.TXT", 4, arc, 4, "0", 0xAE92) + summary_lines(2, arc);
  EXPECT_TRUE(matches_with_seconds(r.out, out));
  EXPECT_EQ(entry_names(t.read("ARC.VY")), (Names{"A.TXT", "C.TXT"}));
}

// Refused before anything is cut: also an unfinished entry at its end stays.
TEST(AddFailure, ArchiveThatWouldPassTwoGibibytesIsLeftAsItWas) {
  const std::string tail = std::string(122, '\0') + "part of its data";
  for (const bool unfinished : {false, true}) {
    SCOPED_TRACE(unfinished ? "with an unfinished entry at its end" : "whole");
    TempDir t;
    const std::string arc = real_dir(t) + "/ARC.VY";
    // One stored entry of zero bytes (a sparse file) that fills the archive to this size.
    const off_t size = (off_t{1} << 31) - 200;
    const off_t entry = unfinished ? size - static_cast<off_t>(tail.size()) : size;
    const auto data = static_cast<std::int32_t>(entry - 122);
    sparse_file(t.file("ARC.VY"), header_bytes(entry_header("BIG.DAT", 0, data, data, 0, 0)),
                entry);
    if (unfinished) {
      std::ofstream(t.file("ARC.VY"), std::ios::binary | std::ios::app) << tail;
    }
    t.write("A.TXT", std::string(1000, 'a'));
    const RunResult r = run_vyko({"c", "A.TXT", "arc"}, in_dir(t.path()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, banner() + "\r\n\aA.TXT not added: the archive would grow past 2 GiB\r\n\r\n");
    EXPECT_EQ(r.err.find("cut away"), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::file_size(t.file("ARC.VY")), static_cast<std::uintmax_t>(size));
    if (unfinished) {
      std::ifstream in(t.file("ARC.VY"), std::ios::binary);
      in.seekg(entry);
      std::string end(tail.size(), 'x');
      in.read(end.data(), static_cast<std::streamsize>(end.size()));
      EXPECT_TRUE(end == tail);
    }
  }
}

}  // namespace
}  // namespace vyko::test
