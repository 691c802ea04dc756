// The names in the tools' lines and notices read back exactly: a newline, ESC, a tab, a
// backslash and a byte the code page has no character for are escaped (\n, \033, \t, \\,
// \325), so that decoding the escapes gives the stored bytes, under a UTF-8 locale and
// under another; the DOS commands keep their '?'.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

// Code page 857: byte $D5 is no character of it, $9A is U with diaeresis.
const std::vector<std::string> kNames = {"NEW\nLINE.TXT", "\x1b[31mX.TXT", "BACK\\SL.TXT",
                                         "A\xd5.TXT",     "TAB\tX",        "M\x9aLLER.TXT"};

// The stored bytes a shown name stands for: the escapes decoded, and the code page's
// characters (UTF-8) turned back into their bytes.
std::string read_back(const std::string& shown) {
  static const std::map<std::string, char> kBytes = {{"\u00dc", '\x9a'}};
  std::string bytes;
  for (std::size_t i = 0; i < shown.size();) {
    if (shown[i] == '\\') {
      const char c = shown.at(i + 1);
      if (c == 'n' || c == 't' || c == '\\') {
        bytes += c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
        i += 2;
      } else {
        bytes += static_cast<char>(std::stoi(shown.substr(i + 1, 3), nullptr, 8));
        i += 4;
      }
    } else if (static_cast<unsigned char>(shown[i]) >= 0x80) {
      const auto it = kBytes.find(shown.substr(i, 2));
      bytes += it == kBytes.end() ? '?' : it->second;
      i += 2;
    } else {
      bytes += shown[i++];
    }
  }
  return bytes;
}

// The lines of `text` that begin with `before` and end with `after`, each with those cut
// off and read back.
std::vector<std::string> names_in(const std::string& text, const std::string& before,
                                  const std::string& after) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.starts_with(before) && line.ends_with(after) &&
        line.size() >= before.size() + after.size()) {
      names.push_back(
          read_back(line.substr(before.size(), line.size() - before.size() - after.size())));
    }
  }
  return names;
}

class ToolNames : public ToolFixture {
 protected:
  void SetUp() override {
    std::vector<ArchiveEntry> entries;
    for (const std::string& n : kNames) entries.push_back(stored_entry(n, "data", 0));
    tmp.write("ARC.VY", archive_bytes(entries));
    ::mkdir(at("out").c_str(), 0755);
    ::mkdir(at("salvaged").c_str(), 0755);
  }
  RunResult run_in(const std::vector<std::string>& args, const std::string& locale) const {
    RunOptions o = options("857");
    o.env[1].second = locale;
    return run_vyko(args, o);
  }
};

TEST_F(ToolNames, EveryToolLineReadsBackToTheStoredBytes) {
  const std::vector<std::string> odd(kNames.begin(), kNames.end() - 1);  // all but M\x9aLLER
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    // --test names every entry: sound, or not a plain file name (which no tool restores).
    const RunResult test = run_in({"--test", "ARC.VY"}, locale);
    std::vector<std::string> tested = names_in(test.out, "ARC.VY: ", ": ok");
    const std::vector<std::string> unsafe =
        names_in(test.out, "ARC.VY: ", ": not a plain file name, so no command restores it");
    tested.insert(tested.end(), unsafe.begin(), unsafe.end());
    std::vector<std::string> all = kNames;
    std::sort(tested.begin(), tested.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(tested, all) << test.out;

    const RunResult extract = run_in({"--extract", "ARC.VY", "--to", "out"}, locale);
    EXPECT_EQ(names_in(extract.err, "vyko: \"", "\" is not a plain file name, not restored"), odd)
        << extract.err;
    EXPECT_EQ(extract.exit_code, 1);

    const RunResult salvage = run_in({"--salvage", "ARC.VY", "--to", "salvaged"}, locale);
    std::vector<std::string> skipped;
    for (std::string n : names_in(salvage.err, "vyko: ", ": not a plain file name, skipped")) {
      skipped.push_back(n.substr(0, n.find(" at offset ")));
    }
    EXPECT_EQ(skipped, odd) << salvage.err;
  }
  // The one name the code page spells is restored under its UTF-8 name, and its line says
  // so in UTF-8, or escaped where the locale is not UTF-8.
  EXPECT_TRUE(tmp.exists("out/M\u00dcLLER.TXT"));
  const RunResult utf8 = run_in({"--test", "ARC.VY"}, "C.UTF-8");
  EXPECT_NE(utf8.out.find("ARC.VY: M\u00dcLLER.TXT: ok\n"), std::string::npos) << utf8.out;
  const RunResult bytes = run_in({"--test", "ARC.VY"}, "C");
  EXPECT_NE(bytes.out.find("ARC.VY: M\\232LLER.TXT: ok\n"), std::string::npos) << bytes.out;
}

TEST_F(ToolNames, HostNamesReadBackToo) {
  tmp.write("odd\nname\\.VY", read_file(at("ARC.VY")));
  const RunResult r = run({"--test", "odd\nname\\"});
  EXPECT_EQ(names_in(r.out, "", ": 6 entries, 2 sound, 4 damaged"),
            std::vector<std::string>{"odd\nname\\.VY"})
      << r.out;
  const RunResult missing = run({"--test", "no\x1bsuch.VY"});
  EXPECT_EQ(missing.out, "no\\033such.VY: not found\n");
}

TEST_F(ToolNames, TheDosCommandsKeepTheirQuestionMarks) {
  const RunResult r = run({"l", "ARC.VY"}, "857");
  EXPECT_NE(r.out.find("NEW?LINE.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("?[31mX.TXT"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vyko::test
