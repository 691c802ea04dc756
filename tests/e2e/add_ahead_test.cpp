// Files compressed ahead on helper threads: the same archive and the same report, byte
// for byte, as when the add command compresses every file itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "e2e/add_test_util.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

std::string text_bytes(std::size_t n, std::uint32_t seed) {
  static const char* const words[] = {"entry ", "of ",   "the ", "archive\r\n", "data ",
                                      "file ",  "0123 ", "\t",   "struct {",    "};\n"};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 10];
  }
  s.resize(n);
  return s;
}

std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = static_cast<char>(seed);
  }
  return s;
}

TEST(AddWithHelpers, SameArchiveAndReportAsWithout) {
  TempDir t;
  std::filesystem::create_directories(t.file("src"));
  std::filesystem::create_directories(t.file("out0"));
  std::filesystem::create_directories(t.file("out3"));
  t.write("src/EMPTY.TXT", "");
  t.write("src/ONE.TXT", "x");
  const std::size_t sizes[] = {100, 4000, 8193, 20000, 60000, 200000};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    t.write("src/T" + std::to_string(i) + ".TXT", text_bytes(sizes[i], static_cast<unsigned>(i)));
  }
  t.write("src/BIG.TXT", text_bytes(400000, 77));                         // left to the command
  t.write("src/NOISE.BIN", noise(30000, 5));                              // stored: no gain
  t.write("src/RUN.DAT", std::string(150000, '\0'));                      // one long run
  t.write("src/OLD.ARC", std::string(1, '\x1a').append(noise(5000, 6)));  // stored as an archive
  t.write("src/NOT.ARC", text_bytes(5000, 8));                            // named so, compressed
  // Helpers leave alone a file changed within the last tick of the file system's clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  RunOptions without = in_dir(t.file("src"));
  without.env.push_back({"VYKO_THREADS", "0"});
  RunOptions with = in_dir(t.file("src"));
  with.env.push_back({"VYKO_THREADS", "3"});
  const RunResult r0 = run_vyko({"c", "*.*", "../out0/arc"}, without);
  const RunResult r3 = run_vyko({"c", "*.*", "../out3/arc"}, with);
  ASSERT_EQ(r0.exit_code, 0) << r0.out << r0.err;
  ASSERT_EQ(r3.exit_code, 0) << r3.out << r3.err;

  const std::string a0 = t.read("out0/ARC.VY");
  EXPECT_FALSE(a0.empty());
  EXPECT_TRUE(a0 == t.read("out3/ARC.VY"));
  std::string report = r3.out;
  for (std::size_t at; (at = report.find("out3")) != std::string::npos;)
    report.replace(at, 4, "out0");
  EXPECT_EQ(mask_seconds(report), mask_seconds(r0.out));
  EXPECT_EQ(r3.err, r0.err);
}

// A process short of descriptors (EMFILE) gives back the ones it keeps past a close and
// leaves to the command the files its helpers cannot open: the add completes, with the same
// archive and report, with as few descriptors as it really needs.
TEST(AddWithHelpers, CompletesWithFewDescriptors) {
  TempDir t;
  std::filesystem::create_directories(t.file("src"));
  for (int i = 0; i < 20; ++i) {
    t.write("src/F" + std::to_string(10 + i) + ".TXT", text_bytes(3000 + 500 * i, 100u + i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // helpers take the files
  RunOptions plain = in_dir(t.file("src"));
  plain.env.push_back({"VYKO_THREADS", "0"});
  const RunResult r = run_vyko({"c", "*.*", "../PLAIN.VY"}, plain);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string expected = t.read("PLAIN.VY");

  struct Case {
    const char* threads;
    rlim_t descriptors;
  };
  for (const Case c : {Case{"0", 8}, Case{"4", 10}, Case{"4", 8}}) {
    SCOPED_TRACE(std::string("VYKO_THREADS=") + c.threads + ", " + std::to_string(c.descriptors) +
                 " descriptors");
    std::filesystem::remove(t.file("FEW.VY"));
    RunOptions few = in_dir(t.file("src"));
    few.env.push_back({"VYKO_THREADS", c.threads});
    // A sanitizer's runtime opens files of its own when a thread starts (its maps, its
    // reports): it gets a few more, so that what is measured is the program's own need.
    const bool helpers = std::string(c.threads) != "0";
    few.nofile_limit = c.descriptors + (helpers && (kAddressSanitizer || kThreadSanitizer) ? 4 : 0);
    const RunResult rf = run_vyko({"c", "*.*", "../FEW.VY"}, few);
    EXPECT_EQ(rf.exit_code, 0) << rf.out << rf.err;
    EXPECT_TRUE(t.read("FEW.VY") == expected);
    std::string report = rf.out;
    for (std::size_t at; (at = report.find("FEW.VY")) != std::string::npos;)
      report.replace(at, 6, "PLAIN.VY");
    EXPECT_EQ(mask_seconds(report), mask_seconds(r.out));
    EXPECT_EQ(rf.err, r.err);
  }
}

}  // namespace
}  // namespace vyko::test
