// The command lines of the long-option commands: usage errors (one line on standard
// error, exit 2), --help after a command, and first words that stay the DOS program's.
#include <string>
#include <vector>

#include "e2e/tools_expect.h"

namespace vyko::test {
namespace {

using ToolUsage = ToolFixture;

// No archive is created here: a bad command line must be refused with exit 2 before the names on
// it are looked up, where a missing archive would give exit 1.
TEST_F(ToolUsage, UnknownOptionsAndMissingOperandsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string see = " (vyko --help shows the usage)\n";
  // --to=out and --to out are two spellings of one option, so giving both is giving it twice. An
  // empty value, as in --from=, counts as none, and a lone -- ends the options without supplying
  // an archive.
  const std::vector<Case> cases = {
      {{"--test"}, "vyko: --test: no archive given" + see},
      {{"--json", "--"}, "vyko: --json: no archive given" + see},
      {{"--test", "A.VY", "--to", "out"}, "vyko: --test: unknown option --to" + see},
      {{"--json", "--overwrite", "A.VY"}, "vyko: --json: unknown option --overwrite" + see},
      {{"--extract", "A.VY", "--verbose"}, "vyko: --extract: unknown option --verbose" + see},
      {{"--extract", "A.VY", "--to"}, "vyko: --extract: --to needs a directory" + see},
      {{"--extract", "A.VY", "--to=out", "--to", "x"}, "vyko: --extract: --to given twice" + see},
      {{"--extract", "A.VY", "--stdout", "--to", "out"},
       "vyko: --extract: --stdout writes no files: it takes no --to or --overwrite" + see},
      {{"--salvage", "--to", "out"}, "vyko: --salvage: no archive given" + see},
      {{"--salvage", "A.VY", "B.VY"}, "vyko: --salvage: one archive only, and no names" + see},
      {{"--salvage", "A.VY", "--stdout"}, "vyko: --salvage: unknown option --stdout" + see},
      {{"--add"}, "vyko: --add: no archive given" + see},
      {{"--add", "A.VY"},
       "vyko: --add: no files given: name them, or give a list with --from" + see},
      {{"--add", "A.VY", "x.txt", "--null"}, "vyko: --add: --null goes with --from" + see},
      {{"--add", "A.VY", "--from"},
       "vyko: --add: --from needs a list (- for standard input)" + see},
      {{"--add", "A.VY", "--from="},
       "vyko: --add: --from needs a list (- for standard input)" + see},
      {{"--add", "A.VY", "--from", "a", "--from=b"}, "vyko: --add: --from given twice" + see},
      {{"--add", "A.VY", "x.txt", "--to", "out"}, "vyko: --add: unknown option --to" + see},
      {{"--add", "A.VY", ""}, "vyko: --add: an empty name" + see},
      {{"--test", "A.VY", "--from", "list"}, "vyko: --test: unknown option --from" + see},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.out, "") << c.args.size();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, 2) << c.err;
  }
}

TEST_F(ToolUsage, DoubleDashEndsTheOptions) {
  tmp.write("--odd.vy", archive_bytes({stored_entry("A.TXT", "a", 0)}));
  // Without the -- the name would be read as an unknown option. It already ends in .vy, so nothing
  // is added to it and the report shows it unchanged.
  const RunResult r = run({"--test", "--", "--odd.vy"});
  EXPECT_EQ(r.out, "--odd.vy: A.TXT: ok\n--odd.vy: 1 entry, 1 sound, 0 damaged\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ToolUsage, HelpAfterACommandShowsTheHelpAndDoesNothingElse) {
  const RunResult help = run({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  for (const char* cmd : {"--test", "--json", "--extract", "--salvage", "--add"}) {
    // The missing archive and the unknown option would each be an error by themselves; --help must
    // win over both, with the same text as vyko --help alone and exit 0.
    const RunResult r = run({cmd, "--help", "NOWHERE.VY", "--bogus"});
    EXPECT_EQ(r.out, help.out) << cmd;
    EXPECT_EQ(r.exit_code, 0) << cmd;
    EXPECT_NE(help.out.find(std::string("vyko ") + cmd), std::string::npos) << cmd;
  }
}

TEST_F(ToolUsage, OtherFirstWordsStayTheDosUsageText) {
  // The reference for the cases below: they must print this same usage text and also exit with 1,
  // not with the 2 of a usage error in a long-option command.
  const RunResult dos = run({"x"});
  ASSERT_EQ(dos.exit_code, 1);
  EXPECT_EQ(dos.err, "");
  // A word that looks like a long option but is none gets one line on standard error.
  const auto unknown = [](const std::string& word) {
    return "vyko: unknown option " + word + " (vyko --help lists the long options)\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Long options match as whole words and in lower case, so --TEST and --tests are unknown, and
  // --to=out is echoed with its value. The escape byte 0x1B is printed as octal \033, so it never
  // reaches the terminal raw. The cases with an empty string get the usage text alone.
  const std::vector<Case> cases = {
      {{"--tset", "X"}, unknown("--tset")},
      {{"--to=out", "--extract", "A.VY"}, unknown("--to=out")},
      {{"--TEST", "A.VY"}, unknown("--TEST")},
      {{"--tests", "A.VY"}, unknown("--tests")},
      {{"--te\x1bst"}, unknown("--te\\033st")},
      {{"--help", "--test"}, ""},  // a long option, but not alone
      {{"--version", "x"}, ""},
      {{"-t", "A.VY"}, ""},
      {{"--"}, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.out, dos.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
  }
}

}  // namespace
}  // namespace vyko::test
