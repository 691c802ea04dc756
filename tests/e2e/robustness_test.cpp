// Damaged archives against the real binary: a few hundred seeded mutations of an archive
// made by the add command (bit flips, truncations, header fields set to odd values: sizes
// negative or huge, HEADERSIZE 0, long name bytes), each listed with L and F and restored
// with R. No run may end by a signal, time out or write to standard error (where a
// sanitizer reports), and none may write anything but regular files in its output
// directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "e2e/add_test_util.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

namespace fs = std::filesystem;

inline constexpr int kMutations = 300;
inline constexpr int kRunTimeoutMs = 10000;

// Offsets of the header fields the mutations aim at.
inline constexpr std::size_t kAtReleaseLevel = 4, kAtHeaderType = 5, kAtHeaderSize = 6,
                             kAtCompressType = 24, kAtOrigFileSize = 25, kAtCompFileSize = 29,
                             kAtFileAttr = 33, kAtFileDate = 35, kAtFileName = 41;

void put_le(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes && at + static_cast<std::size_t>(i) < s.size(); ++i) {
    s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

// Damages `a` in one of several ways chosen by `rng`; `headers` are the offsets of the
// original's headers. Returns a short description for the failure messages.
std::string mutate(std::string& a, const std::vector<std::size_t>& headers, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto r32 = [&] { return static_cast<std::uint32_t>(rng()); };
  // -1, -122, -123, the 32-bit extremes, and sizes around the header and copy block.
  const std::uint32_t odd_sizes[] = {0xFFFFFFFF, 0xFFFFFF86, 0xFFFFFF85, 0x80000000,
                                     0x7FFFFFFF, 0x7FFFFF00, 0,          1,
                                     121,        40961,      0x10000,    r32()};
  const std::size_t h = headers[pick(headers.size())];
  std::string what;
  switch (pick(8)) {
    case 0:
    case 1: {  // a few bit flips anywhere
      const std::size_t n = 1 + pick(6);
      for (std::size_t i = 0; i < n; ++i) a[pick(a.size())] ^= static_cast<char>(1 << pick(8));
      return "flipped " + std::to_string(n) + " bits";
    }
    case 2: {  // cut anywhere
      a.resize(pick(a.size()));
      return "cut to " + std::to_string(a.size());
    }
    case 3: {
      const std::size_t field = pick(2) ? kAtCompFileSize : kAtOrigFileSize;
      const std::uint32_t v = odd_sizes[pick(std::size(odd_sizes))];
      put_le(a, h + field, v, 4);
      what = (field == kAtCompFileSize ? "COMPFILESIZE " : "ORIGFILESIZE ");
      return what + std::to_string(static_cast<std::int32_t>(v)) + " at " + std::to_string(h);
    }
    case 4: {
      const std::uint32_t sizes[] = {0, 1, 4, 121, 123, 244, 0xFFFF, r32() & 0xFFFF};
      const std::uint32_t v = sizes[pick(std::size(sizes))];
      put_le(a, h + kAtHeaderSize, v, 2);
      return "HEADERSIZE " + std::to_string(v) + " at " + std::to_string(h);
    }
    case 5: {  // a name length past the field, and name bytes of every kind
      const auto len = static_cast<std::uint8_t>(13 + pick(243));
      if (h + kAtFileName < a.size()) a[h + kAtFileName] = static_cast<char>(len);
      const char* names[] = {"../ESCAPE.TXT", "/TMP/X", "A\\B", "C:X.BAT", "..", "."};
      const std::string n = pick(2) ? names[pick(std::size(names))] : std::string(12, 'N');
      for (std::size_t i = 0; i < 12 && i < n.size(); ++i) {
        if (h + kAtFileName + 1 + i < a.size()) a[h + kAtFileName + 1 + i] = n[i];
      }
      if (pick(2) && h + kAtFileName < a.size()) a[h + kAtFileName] = static_cast<char>(n.size());
      return "FILENAME length " + std::to_string(static_cast<unsigned char>(a[h + kAtFileName])) +
             " name " + n + " at " + std::to_string(h);
    }
    case 6: {
      const std::size_t fields[] = {kAtReleaseLevel, kAtHeaderType, kAtCompressType};
      const std::size_t f = fields[pick(std::size(fields))];
      const std::uint32_t values[] = {0, 1, 2, 10, 11, 255, r32()};
      const auto v = static_cast<std::uint8_t>(values[pick(std::size(values))]);
      if (h + f < a.size()) a[h + f] = static_cast<char>(v);
      return "byte " + std::to_string(f) + " := " + std::to_string(v) + " at " + std::to_string(h);
    }
    default: {
      put_le(a, h + kAtFileDate, r32(), 4);
      put_le(a, h + kAtFileAttr, r32() & 0xFFFF, 2);
      return "FILEDATE and FILEATTR at " + std::to_string(h);
    }
  }
}

TEST(Robustness, MutatedArchivesNeitherCrashNorHangNorWriteOutsideTheirDirectory) {
  if (kThreadSanitizer) GTEST_SKIP() << kNothingForThreadSanitizer;
  TempDir t;
  ASSERT_EQ(::mkdir(t.file("src").c_str(), 0755), 0);
  std::string text;
  for (int i = 0; text.size() < 12000; ++i) text += "entry " + std::to_string(i % 37) + " text\r\n";
  t.write("src/TEXT.TXT", text);
  t.write("src/NOISE.BIN", noise(700));
  t.write("src/EMPTY.DAT", "");
  t.write("src/OLD.ARC", "\x1a" + noise(300, 3));
  t.write("src/AB.TXT", "abababababababab");
  ASSERT_EQ(run_vyko({"c", "src/*.*", "arc"}, in_dir(t.path())).exit_code, 0);
  const std::string archive = t.read("ARC.VY");
  std::vector<std::size_t> headers;
  for (std::size_t at = 0; at + kHeaderBytes <= archive.size();) {
    headers.push_back(at);
    const FILEHEADER h = decode_header(reinterpret_cast<const std::uint8_t*>(archive.data() + at));
    at += kHeaderBytes + static_cast<std::size_t>(h.COMPFILESIZE);
  }
  ASSERT_EQ(headers.size(), 5u);

  const std::string work = t.file("case");
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  const std::set<std::string> outer = tree_of(t.path());
  std::mt19937 rng(20240611);
  std::vector<std::string> failures;
  for (int i = 0; i < kMutations; ++i) {
    std::string damaged = archive;
    const std::string what =
        "mutation " + std::to_string(i) + " (" + mutate(damaged, headers, rng) + ")";
    write_file(work + "/M.VY", damaged);
    ASSERT_EQ(::mkdir((work + "/out").c_str(), 0755), 0);
    for (const char* command : {"l", "f", "r"}) {
      std::vector<std::string> args = {command, "m.vy"};
      if (command[0] == 'r') args.push_back("out");
      const RunResult r = run_vyko(args, in_dir(work, RLIM_INFINITY, kRunTimeoutMs));
      const std::string run = what + ", " + command + ": ";
      if (r.timed_out) failures.push_back(run + "timed out");
      if (r.term_signal != 0) failures.push_back(run + "signal " + std::to_string(r.term_signal));
      // These commands write nothing else to standard error than their notices (what is
      // wrong with an entry, why a file operation failed); a sanitizer report would go there.
      static const std::regex notice("vyko: [^\n]*\n");
      const std::string err = std::regex_replace(r.err, notice, "");
      if (!err.empty()) failures.push_back(run + "standard error: " + err.substr(0, 300));
      if (!r.timed_out && r.term_signal == 0 && r.exit_code != 0 && r.exit_code != 1 &&
          !(command[0] == 'r' && r.exit_code == 99)) {
        failures.push_back(run + "exit code " + std::to_string(r.exit_code));
      }
    }
    if (read_file(work + "/M.VY") != damaged) failures.push_back(what + ": the archive changed");
    for (const std::string& name : tree_of(work)) {
      const bool in_out = name.starts_with("out/") && name.find('/', 4) == std::string::npos &&
                          fs::is_regular_file(fs::symlink_status(work + "/" + name));
      if (name != "M.VY" && name != "out/" && !in_out) {
        failures.push_back(what + ": created " + name);
      }
    }
    for (const std::string& name : tree_of(t.path())) {
      if (!outer.count(name) && !name.starts_with("case/")) {
        failures.push_back(what + ": created " + name + " outside its directory");
      }
    }
    fs::remove_all(work + "/out");
  }
  EXPECT_EQ(failures.size(), 0u);
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
}

}  // namespace
}  // namespace vyko::test
