#pragma once
// What the D and R commands write, for the end-to-end tests of the extract command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "e2e/add_test_util.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {

inline std::string extract_heading(const std::string& infile, bool r) {
  return "\r\nDeCompressing: " + infile +
         (r ? "  Duplicate Output files will be overwritten" : "") + "\r\n\r\n";
}

/// One restored entry's line, its seconds masked.
inline std::string entry_line(const std::string& verb, const std::string& name,
                              const std::string& outdir) {
  const std::string padded = std::string(name.size() < 12 ? 12 - name.size() : 0, ' ') + name;
  return verb + padded + " --> " + outdir + "  " + "    N seconds\r\n";
}
inline std::string stored_line(const std::string& name, const std::string& outdir = "") {
  return entry_line("UnStoring : ", name, outdir);
}

inline std::string extract_summary(int n, const std::string& infile) {
  return "\r\n" + std::to_string(n) + " File(s) DeCompressed from: " + infile +
         " in    N seconds\r\n\r\n";
}

/// The host time of a UTC date and time (the tests run the program with TZ=UTC).
inline std::time_t utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return ::timegm(&tm);
}

struct Restored {
  bool exists = false;
  bool regular = false;
  bool read_only = false;
  std::time_t mtime = 0;
};
inline Restored stat_of(const std::string& path) {
  struct stat st {};
  Restored r;
  if (::lstat(path.c_str(), &st) != 0) return r;
  r.exists = true;
  r.regular = S_ISREG(st.st_mode);
  r.read_only = (st.st_mode & 0222) == 0;
  r.mtime = st.st_mtime;
  return r;
}

// The headers of an archive the add command wrote, walked from its start.
inline std::vector<FILEHEADER> headers_of(const std::string& archive) {
  std::vector<FILEHEADER> hs;
  for (const ReadEntry& e : read_entries(archive)) hs.push_back(e.header);
  return hs;
}

/// A file for round trips through the add command.
struct SourceFile {
  std::string name;
  std::string data;
  std::time_t mtime;
  bool read_only;
  std::string date_time;  // as L shows it
};

/// Four files that the add command stores or compresses, dated in the 1990s and the
/// 2000s, one of them read-only, in the order the add command takes them.
inline std::vector<SourceFile> source_files() {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i)
    text += "line " + std::to_string(i % 40) + " of text\r\n";
  std::string noise(3000, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  const std::string log = number_list(100000);
  return {
      {"BIG.LOG", log, utc(1999, 12, 31, 23, 59, 58), false, "12-31-99  23:59:58"},
      {"EMPTY.DAT", "", utc(2000, 1, 1, 0, 0, 0), false, "01-01-00  00:00:00"},
      {"NOISE.BIN", noise, utc(2003, 7, 4, 12, 0, 0), true, "07-04-03  12:00:00"},
      {"TEXT.TXT", text, utc(1994, 3, 15, 10, 20, 30), false, "03-15-94  10:20:30"},
  };
}

/// A temporary directory to run D and R in, with TZ=UTC and keys from a script.
class ExtractFixture : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string root = real_dir(tmp);
  std::string infile = root + "/ARC.VY";

  /// Options for a run in `cwd` (the root when empty) with TZ=UTC and `keys` on stdin.
  RunOptions options(const std::string& keys = "", const std::string& cwd = "") const {
    RunOptions o;
    o.cwd = cwd.empty() ? root : cwd;
    o.stdin_data = keys;
    o.env = {{"TZ", "UTC"}};
    return o;
  }
  RunResult run(const std::vector<std::string>& args, const std::string& keys = "") {
    return run_vyko(args, options(keys));
  }
};

}  // namespace vyko::test
