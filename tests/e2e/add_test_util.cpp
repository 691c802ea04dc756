/*
 * Builds run options, expected report text, archive listings and input files for the add command's
 * end-to-end tests. Expected lines carry the kSeconds placeholder where an elapsed time belongs,
 * and matches_with_seconds turns it into a figure before masking both texts, so timing cannot
 * decide a test. The input data depends only on its arguments, so repeated runs get the same
 * bytes.
 */
#include "e2e/add_test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace vyko::test {

RunOptions in_dir(const std::string& cwd, rlim_t fsize_limit, int timeout_ms) {
  RunOptions opt;
  opt.cwd = cwd;
  opt.fsize_limit = fsize_limit;
  opt.timeout_ms = timeout_ms;
  return opt;
}

RunOptions waiting_for_keys(const std::string& cwd) {
  RunOptions opt = in_dir(cwd);
  opt.keep_stdin_open = true;
  return opt;
}

testing::AssertionResult matches_with_seconds(const std::string& actual,
                                              const std::string& expected) {
  std::string figures = expected;
  for (std::size_t at = figures.find(kSeconds); at != std::string::npos;
       at = figures.find(kSeconds, at)) {
    // The replacement has the placeholder's width and does not contain it, so columns stay aligned
    // and the search moves on to the next one.
    figures.replace(at, kSeconds.size(), "   0");
  }
  if (mask_seconds(actual) == mask_seconds(figures)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\n  actual:   " << testing::PrintToString(actual)
                                     << "\n  expected: " << testing::PrintToString(expected);
}

std::string rjust(std::string_view s, std::size_t width) {
  std::string r(s);
  // Text already as wide as the column is kept whole, never cut.
  if (r.size() < width) r.insert(0, width - r.size(), ' ');
  return r;
}

std::string report_line(std::string_view name, std::int64_t size, std::string_view archive,
                        std::int64_t stored, std::string_view ratio, std::uint16_t crc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string crc_text;
  // Takes four bits at a time from the top, keeping leading zeros: 0x0E7A gives "0E7A".
  for (int shift = 12; shift >= 0; shift -= 4) crc_text += kHex[(crc >> shift) & 0xF];
  return rjust(name, 12) + "," + rjust(std::to_string(size), 7) + " --> " + std::string(archive) +
         "," + rjust(std::to_string(stored), 7) + "  (" + rjust(ratio, 2) + "%) " +
         std::string(kSeconds) + " seconds  CRC: " + crc_text + "\r\n";
}

std::string summary_lines(int count, std::string_view archive) {
  return "\r\n" + std::to_string(count) + " File(s) added to: " + std::string(archive) + " in " +
         std::string(kSeconds) + " seconds\r\n\r\n";
}

std::vector<ReadEntry> read_entries(const std::string& archive) {
  const std::optional<std::vector<ReadEntry>> entries = parse_entries(archive);
  // The failure is non-fatal: the caller goes on with an empty list, so later checks on entries
  // may fail too.
  if (!entries) ADD_FAILURE() << "the archive ends inside an entry";
  return entries.value_or(std::vector<ReadEntry>{});
}

std::vector<std::string> entry_names(const std::string& archive) {
  std::vector<std::string> names;
  for (const ReadEntry& e : read_entries(archive)) names.push_back(field_string(e.header.FILENAME));
  return names;
}

void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute,
               int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  set_mtime(path, std::mktime(&tm));
}

void set_mtime(const std::string& path, std::time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat " + path);
}

std::string number_list(std::size_t n) {
  std::string s;
  // Yields "0,919,838," and so on: for i = 2, 2 * 7919 = 15838, and % 1000 leaves 838. Whole
  // numbers are appended, so the result can exceed n by up to 3 bytes.
  for (int i = 0; s.size() < n; ++i) s += std::to_string(i % 1000 * 7919 % 1000) + ",";
  return s;
}

std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  // The + 1 gives seed 0 a nonzero state; from zero, the shifts and XORs below would yield only
  // zeros.
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace vyko::test
