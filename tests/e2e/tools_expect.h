#pragma once
// A temporary directory to run the long-option commands in, and the archives they check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {

/// Runs in a temporary directory with TZ=UTC under a UTF-8 locale.
class ToolFixture : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string root = real_dir(tmp);

  RunOptions options(const std::string& code_page = "") const {
    RunOptions o;
    o.cwd = root;
    o.env = {{"TZ", "UTC"}, {"LC_ALL", "C.UTF-8"}};
    if (!code_page.empty()) o.env.emplace_back("VYKO_CODEPAGE", code_page);
    return o;
  }
  RunResult run(const std::vector<std::string>& args, const std::string& code_page = "") const {
    return run_vyko(args, options(code_page));
  }
  std::string at(const std::string& name) const { return root + "/" + name; }

  /// The archive `vyko c` makes of `files` (name, bytes), from a folder of their own.
  std::string added(const std::vector<std::pair<std::string, std::string>>& files) const {
    std::filesystem::remove_all(at("added"));
    std::filesystem::remove(at("ADDED.VY"));
    ::mkdir(at("added").c_str(), 0755);
    for (const auto& [name, data] : files) tmp.write("added/" + name, data);
    EXPECT_EQ(run({"c", "added/*.*", "added"}).exit_code, 0);
    return read_file(at("ADDED.VY"));
  }
};

/// The entries of `archive` (walked by their stored sizes; the test fails when it does not
/// walk to its end).
inline std::vector<ReadEntry> entries_of(const std::string& archive) {
  const std::optional<std::vector<ReadEntry>> all = parse_entries(archive);
  EXPECT_TRUE(all.has_value());
  return all.value_or(std::vector<ReadEntry>{});
}

/// Where entry k of `archive` begins.
inline std::size_t offset_of(const std::string& archive, std::size_t k) {
  std::size_t at = 0;
  for (const ReadEntry& e : entries_of(archive)) {
    if (k-- == 0) break;
    at += kHeaderBytes + e.data.size();
  }
  return at;
}

/// `archive` with the stored size of entry k enlarged by the whole of entry k + 1 (its header
/// and data): the walk steps over that entry, hidden in entry k's stated data.
inline std::string with_next_entry_hidden(std::string archive, std::size_t k) {
  const std::vector<ReadEntry> all = entries_of(archive);
  const std::size_t at = offset_of(archive, k);
  FILEHEADER h = all.at(k).header;
  h.COMPFILESIZE += static_cast<std::int32_t>(kHeaderBytes + all.at(k + 1).data.size());
  archive.replace(at, kHeaderBytes, header_bytes(h));
  return archive;
}

/// `e` with its stated CRC off by one: the data no longer proves it.
inline ArchiveEntry with_wrong_crc(ArchiveEntry e) {
  e.header.FILECRC = static_cast<std::uint16_t>(e.header.FILECRC + 1);
  return e;
}

/// The four upper-case hexadecimal digits of a CRC, as the listing shows it.
inline std::string crc_hex(std::uint16_t crc) {
  static const char* const digits = "0123456789ABCDEF";
  std::string s;
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(crc >> shift) & 0xF];
  return s;
}

/// The bytes of a file the add command compresses well (a few kilobytes of text).
inline std::string text_of(int lines, const std::string& word) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += word + " " + std::to_string(i % 17) + "\n";
  return s;
}

}  // namespace vyko::test
