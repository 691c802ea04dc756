#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_header.h"
#include "support/archive_builder.h"
#include "support/code_stream.h"
#include "support/run_vyko.h"

// Helpers of the add command's end-to-end tests.
namespace vyko::test {

/// The seconds field of a report or summary line in an expected text: 4 columns.
inline constexpr std::string_view kSeconds = "SSSS";

/// Options of a run in `cwd`, with an optional file-size limit and timeout.
RunOptions in_dir(const std::string& cwd, rlim_t fsize_limit = RLIM_INFINITY,
                  int timeout_ms = 30000);
/// Options of a run in `cwd` whose standard input stays open, so that a question waits.
RunOptions waiting_for_keys(const std::string& cwd);

/// True when `actual` equals `expected` where every kSeconds stands for one elapsed-seconds
/// figure, a whole number right-aligned in 4 columns (compared through mask_seconds).
testing::AssertionResult matches_with_seconds(const std::string& actual,
                                              const std::string& expected);

/// `s` right-aligned in `width` columns.
std::string rjust(std::string_view s, std::size_t width);
/// The expected report line of one added file (CR LF included), seconds as kSeconds.
std::string report_line(std::string_view name, std::int64_t size, std::string_view archive,
                        std::int64_t stored, std::string_view ratio, std::uint16_t crc);
/// The expected summary: an empty line, the count line, an empty line.
std::string summary_lines(int count, std::string_view archive);

/// Every entry of `archive` (bytes), walking 122 + COMPFILESIZE; fails the test on a
/// cut-off entry.
std::vector<ReadEntry> read_entries(const std::string& archive);
/// The FILENAME strings of `archive`'s entries, in order.
std::vector<std::string> entry_names(const std::string& archive);

/// Sets the modification time of `path` to the given local time.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute,
               int second);
/// Sets the modification time of `path` to `t`.
void set_mtime(const std::string& path, std::time_t t);
/// A file a test adds and restores: its name and its bytes.
struct InputFile {
  std::string name;
  std::string data;
};

/// Deterministic bytes that do not compress.
std::string noise(std::size_t n, std::uint32_t seed = 1);
/// Deterministic text that compresses: a list of numbers, at least `n` bytes.
std::string number_list(std::size_t n);

}  // namespace vyko::test
