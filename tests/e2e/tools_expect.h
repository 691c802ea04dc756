#pragma once
// A temporary directory to run the long-option commands in, and the archives they check.
#include <gtest/gtest.h>

#include <string>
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
};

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
