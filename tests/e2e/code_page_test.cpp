// Names in a DOS code page against the real binary: restored under their UTF-8 names, host
// names in UTF-8 added in the code page's bytes (upper-cased as DOS does), masks typed in
// UTF-8, and the console showing names in UTF-8 under a UTF-8 locale and as the stored bytes
// under any other; with code page 437 (the default) and another one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "e2e/add_test_util.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUtf8 = "C.UTF-8";
constexpr const char* kBytes = "C";

RunOptions with(const TempDir& t, const std::string& locale, const std::string& code_page = "") {
  RunOptions opt = in_dir(t.path());
  opt.env = {{"LC_ALL", locale}, {"TZ", "UTC"}};
  if (!code_page.empty()) opt.env.emplace_back("VYKO_CODEPAGE", code_page);
  return opt;
}

// One stored entry of each of these DOS names, in this order.
std::string archive_of(const std::vector<std::string>& names) {
  std::vector<ArchiveEntry> entries;
  for (const std::string& n : names) entries.push_back(stored_entry(n, "data of " + n, 0));
  return archive_bytes(entries);
}

struct Page {
  std::string code_page;   // VYKO_CODEPAGE, empty for the default
  std::string utf8_of_9a;  // what byte $9A stands for
};
const Page kPages[] = {{"", "\u00dc"}, {"866", "\u042a"}};  // U with diaeresis; hard sign

TEST(CodePage, RestoredNamesAreUtf8WhateverTheLocale) {
  for (const Page& page : kPages) {
    for (const char* locale : {kUtf8, kBytes}) {
      SCOPED_TRACE(std::string(locale) + " " + page.code_page);
      TempDir t;
      t.write("ARC.VY", archive_of({"M\x9A"
                                    "LLER.TXT"}));
      fs::create_directory(t.file("out"));
      const RunResult r = run_vyko({"r", "arc", "out"}, with(t, locale, page.code_page));
      EXPECT_EQ(r.exit_code, 0) << r.out;
      const std::string host = "M" + page.utf8_of_9a + "LLER.TXT";
      EXPECT_EQ(t.read("out/" + host),
                "data of M\x9A"
                "LLER.TXT");
      // The line shows the name as the terminal does: UTF-8 and padded by characters under
      // a UTF-8 locale, the stored byte otherwise; 12 columns either way.
      const std::string shown = std::string(locale) == kUtf8 ? host
                                                             : "M\x9A"
                                                               "LLER.TXT";
      EXPECT_NE(r.out.find("UnStoring :   " + shown + " --> out/  "), std::string::npos) << r.out;
    }
  }
}

TEST(CodePage, ListingsKeepTheirColumns) {
  for (const char* locale : {kUtf8, kBytes}) {
    SCOPED_TRACE(locale);
    TempDir t;
    std::vector<ArchiveEntry> entries = {
        stored_entry("\x81"
                     "BER.\x84",
                     "x", 0)};
    set_blank_padded(entries[0].header.PATHNAME, "/HOME/J\x94RG/");
    t.write("ARC.VY", archive_bytes(entries));
    const bool utf8 = std::string(locale) == kUtf8;
    const RunResult l = run_vyko({"l", "arc"}, with(t, locale));
    // u-umlaut BER in 8 columns, .a-umlaut in 5, then the sizes from column 14 as always.
    const std::string name = utf8 ? "    \u00fcBER.\u00e4   "
                                  : "    \x81"
                                    "BER.\x84   ";
    EXPECT_NE(l.out.find("\r\n" + name + "      1       1   122  0% NONE  10"), std::string::npos)
        << l.out;
    const RunResult f = run_vyko({"f", "arc"}, with(t, locale));
    EXPECT_NE(f.out.find(utf8 ? "/HOME/J\u00f6RG/\r\n" : "/HOME/J\x94RG/\r\n"), std::string::npos)
        << f.out;
  }
}

TEST(CodePage, AddedNamesAreStoredInTheCodePageUpperCased) {
  struct Case {
    std::string code_page;
    std::string host;      // the file on the host
    std::string mask;      // typed in UTF-8
    std::string stored;    // FILENAME, or empty: not a DOS name in that code page
    std::string restored;  // the host name it restores to
  };
  const Case cases[] = {
      {"", "m\u00fcller.txt", "*.txt",
       "M\x9A"
       "LLER.TXT",
       "M\u00dcLLER.TXT"},
      {"", "m\u00fcller.txt", "m\u00fc*.*",
       "M\x9A"
       "LLER.TXT",
       "M\u00dcLLER.TXT"},
      {"", "M\u00dcLLER.TXT", "M\u00dc?LER.TXT",
       "M\x9A"
       "LLER.TXT",
       "M\u00dcLLER.TXT"},
      {"", "\u00e0b.txt", "*.txt", "AB.TXT", "AB.TXT"},  // no A-grave in 437: plain A
      {"", "s\u00f8ren.txt", "*.txt", "", ""},           // 437 has no o-stroke
      {"850", "s\u00f8ren.txt", "*.txt",
       "S\x9D"
       "REN.TXT",
       "S\u00d8REN.TXT"},
      {"850", "\u00e0b.txt", "*.txt",
       "\xB7"
       "B.TXT",
       "\u00c0"
       "B.TXT"},  // 850 has it
      {"866", "\u0444\u0430\u0439\u043b.txt", "*.txt", "\x94\x80\x89\x8B.TXT",
       "\u0424\u0410\u0419\u041b.TXT"},
  };
  for (const Case& c : cases) {
    for (const char* locale : {kUtf8, kBytes}) {
      SCOPED_TRACE(c.host + " with '" + c.mask + "', code page " + c.code_page + ", " + locale);
      TempDir t;
      fs::create_directory(t.file("in"));
      t.write("in/" + c.host, "some text");
      const RunResult r = run_vyko({"c", "in/" + c.mask, "arc"}, with(t, locale, c.code_page));
      EXPECT_EQ(r.exit_code, 0) << r.out;
      if (c.stored.empty()) {
        EXPECT_FALSE(t.exists("ARC.VY"));
        EXPECT_NE(r.err.find("not added: "), std::string::npos) << r.err;
        continue;
      }
      const std::vector<ReadEntry> entries = read_entries(t.read("ARC.VY"));
      ASSERT_EQ(entries.size(), 1u) << r.out;
      EXPECT_EQ(field_string(entries[0].header.FILENAME), c.stored);
      // And back: the name restores to the host spelling of those bytes.
      fs::create_directory(t.file("out"));
      ASSERT_EQ(run_vyko({"r", "arc", "out"}, with(t, locale, c.code_page)).exit_code, 0);
      EXPECT_EQ(t.read("out/" + c.restored), "some text");
    }
  }
}

TEST(CodePage, ADirectoryTheCodePageCannotSpellIsStoredWithQuestionMarks) {
  TempDir t;
  fs::create_directory(t.file("s\u00f8ren"));
  t.write("s\u00f8ren/A.TXT", "abab");
  const RunResult r = run_vyko({"c", "s\u00f8ren/A.TXT", "arc"}, with(t, kUtf8));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string path = field_string(read_entries(t.read("ARC.VY"))[0].header.PATHNAME);
  EXPECT_TRUE(path.ends_with("/s?ren/")) << path;
}

TEST(CodePage, ANameWithNoCharacterInTheCodePageIsNotRestored) {
  // Byte $D5 is no character of code page 857.
  TempDir t;
  t.write("ARC.VY", archive_of({"A\xD5.TXT", "B.TXT"}));
  fs::create_directory(t.file("out"));
  const RunResult r = run_vyko({"r", "arc", "out"}, with(t, kBytes, "857"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\aFile: \"A\xD5.TXT\" is not a plain file name. Skipped\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(t.read("out/B.TXT"), "data of B.TXT");
  EXPECT_EQ(std::distance(fs::directory_iterator(t.file("out")), fs::directory_iterator()), 1);
}

TEST(CodePage, AConverterThatHoldsACharacterBackStillGivesItsByteOne) {
  // iconv's CP1258 waits after a letter for a combining mark that may follow.
  TempDir t;
  t.write("ARC.VY", archive_of({"\xC0.TXT", "Z\xFF.TXT"}));
  fs::create_directory(t.file("out"));
  const RunResult r = run_vyko({"r", "arc", "out"}, with(t, kUtf8, "CP1258"));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(t.exists("out/\u00c0.TXT")) << r.out;
  EXPECT_TRUE(t.exists("out/Z\u00ff.TXT")) << r.out;
}

TEST(CodePage, AnUnknownCodePageIsSaidAndTakenAs437) {
  TempDir t;
  t.write("ARC.VY", archive_of({"M\x9A"
                                "LLER.TXT"}));
  fs::create_directory(t.file("out"));
  const RunResult r = run_vyko({"r", "arc", "out"}, with(t, kUtf8, "no-such-page"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("VYKO_CODEPAGE=no-such-page"), std::string::npos) << r.err;
  EXPECT_TRUE(t.exists("out/M\u00dcLLER.TXT"));
}

}  // namespace
}  // namespace vyko::test
