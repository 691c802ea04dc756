// The long-option commands' table and their command lines, parsed without a process: each
// row a command line and what it gives, the command or the words of its usage error.
#include "commands/tools/tool_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vyko {
namespace {

// The outcome of a successful parse. It leaves out ToolCommand's test and keep_damaged, which
// FlagsOfOneCommand checks, and its tool, which is compared with the row looked up.
struct Expected {
  std::vector<std::string> operands;
  std::string to;
  bool overwrite = false;
  bool to_stdout = false;
  bool help = false;
  std::string from;
  bool null_separated = false;
};

// The optional arguments go by position: command({"A.VY", "X"}, "", false, true) expects
// to_stdout, not overwrite. The list and the null flag stay empty and false, so a parser that sets
// either for a command without them fails the row.
Expected command(std::vector<std::string> operands, std::string to = "", bool overwrite = false,
                 bool to_stdout = false, bool help = false) {
  // The initializers follow the order of Expected's fields; a field added in the middle there must
  // be added here and in add() as well.
  return Expected{std::move(operands), std::move(to), overwrite, to_stdout, help, "", false};
}

// An --add command line: its operands and its list.
Expected add(std::vector<std::string> operands, std::string from = "",
             bool null_separated = false) {
  return Expected{std::move(operands), "", false, false, false, std::move(from), null_separated};
}

TEST(ToolOptions, CommandLinesAndTheirUsageErrors) {
  struct Case {
    std::string tool;
    std::vector<std::string> words;
    // The alternative a row holds decides which half of the loop below checks it: the parsed
    // fields, or the exact words of the error.
    std::variant<Expected, std::string> gives;
  };
  // The rows fix these rules. Options may stand before, between or after the operands, and a value
  // may follow as the next word or after "=", so "--to=out" and then "--to x" count as the same
  // option given twice. The first "--" is dropped and turns every later word into an operand, even
  // "--to" or "--help". A lone "-" is an operand, but an empty word is an error. With --help the
  // expected command is otherwise blank: the two archives and "--bad" before it leave no trace.
  const std::vector<Case> cases = {
      {"--test", {"A.VY", "B.VY"}, command({"A.VY", "B.VY"})},
      {"--json", {"A.VY"}, command({"A.VY"})},
      {"--extract", {"A.VY", "*.TXT", "--to", "out"}, command({"A.VY", "*.TXT"}, "out")},
      {"--extract",
       {"--overwrite", "A.VY", "--to=o u t", "X"},
       command({"A.VY", "X"}, "o u t", true)},
      {"--extract", {"A.VY", "--stdout", "X"}, command({"A.VY", "X"}, "", false, true)},
      {"--extract", {"A.VY", "--", "--to", "-x"}, command({"A.VY", "--to", "-x"})},
      {"--extract", {"A.VY", "-", "--"}, command({"A.VY", "-"})},
      {"--salvage", {"A.VY", "--to", "out"}, command({"A.VY"}, "out")},
      // --help wins over everything before a "--", mistakes too.
      {"--salvage", {"A.VY", "B.VY", "--bad", "--help"}, command({}, "", false, false, true)},
      {"--test", {"--", "--help"}, command({"--help"})},
      {"--test", {}, std::string("no archive given")},
      {"--json", {"--"}, std::string("no archive given")},
      {"--test", {"A.VY", "--to", "out"}, std::string("unknown option --to")},
      {"--json", {"--overwrite", "A.VY"}, std::string("unknown option --overwrite")},
      {"--extract", {"A.VY", "--verbose"}, std::string("unknown option --verbose")},
      {"--extract", {"A.VY", "--to"}, std::string("--to needs a directory")},
      {"--extract", {"A.VY", "--to="}, std::string("--to needs a directory")},
      {"--extract", {"A.VY", "--to=out", "--to", "x"}, std::string("--to given twice")},
      {"--extract",
       {"A.VY", "--stdout", "--overwrite"},
       std::string("--stdout writes no files: it takes no --to or --overwrite")},
      {"--extract", {"A.VY", ""}, std::string("an empty name")},
      {"--salvage", {"--to", "out"}, std::string("no archive given")},
      {"--salvage", {"A.VY", "B.VY"}, std::string("one archive only, and no names")},
      {"--salvage", {"A.VY", "--stdout"}, std::string("unknown option --stdout")},
      {"--add", {"A.VY", "x.txt", "d/y.txt"}, add({"A.VY", "x.txt", "d/y.txt"})},
      {"--add", {"--null", "A.VY", "--from", "-"}, add({"A.VY"}, "-", true)},
      {"--add", {"A.VY", "--from=list", "x.txt"}, add({"A.VY", "x.txt"}, "list")},
      {"--add", {"A.VY", "--", "--from", "-"}, add({"A.VY", "--from", "-"})},
      {"--add", {}, std::string("no archive given")},
      {"--add", {"A.VY"}, std::string("no files given: name them, or give a list with --from")},
      {"--add", {"A.VY", "x.txt", "--null"}, std::string("--null goes with --from")},
      {"--add", {"A.VY", "--from"}, std::string("--from needs a list (- for standard input)")},
      {"--add", {"A.VY", "--from="}, std::string("--from needs a list (- for standard input)")},
      {"--add", {"A.VY", "--from", "a", "--from=b"}, std::string("--from given twice")},
      {"--add", {"A.VY", "x.txt", "--to", "out"}, std::string("unknown option --to")},
      {"--add", {"A.VY", ""}, std::string("an empty name")},
      {"--test", {"A.VY", "--from", "list"}, std::string("unknown option --from")},
      {"--extract", {"A.VY", "--null"}, std::string("unknown option --null")},
  };
  for (const Case& c : cases) {
    // Names the failing row, for example "--extract [A.VY] [--to=o u t]". The brackets keep words
    // with spaces apart and make an empty word visible as "[]".
    std::string line = c.tool;
    for (const std::string& w : c.words) line += " [" + w + "]";
    SCOPED_TRACE(line);
    const ToolSpec* tool = tool_of(c.tool);
    // tool_of gives null for a word that names no command, and the next line dereferences the
    // pointer. A failed ASSERT returns from the whole test, so the rows after it are not tried.
    ASSERT_NE(tool, nullptr);
    const std::variant<ToolCommand, std::string> got = parse_tool_words(*tool, c.words);
    if (const std::string* error = std::get_if<std::string>(&c.gives)) {
      // Checked first because std::get on the wrong alternative throws, which would hide what the
      // parser really gave.
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      EXPECT_EQ(std::get<std::string>(got), *error);
      continue;
    }
    const Expected& e = std::get<Expected>(c.gives);
    // The message is evaluated only when the assertion fails, and then the variant holds the error
    // text, so this std::get cannot throw.
    ASSERT_TRUE(std::holds_alternative<ToolCommand>(got)) << std::get<std::string>(got);
    const ToolCommand& cmd = std::get<ToolCommand>(got);
    // Compares addresses: the command must point at the same table row that was passed in, not at
    // a copy of it.
    EXPECT_EQ(cmd.tool, tool);
    EXPECT_EQ(cmd.operands, e.operands);
    EXPECT_EQ(cmd.to, e.to);
    EXPECT_EQ(cmd.overwrite, e.overwrite);
    EXPECT_EQ(cmd.to_stdout, e.to_stdout);
    EXPECT_EQ(cmd.help, e.help);
    EXPECT_EQ(cmd.from, e.from);
    EXPECT_EQ(cmd.null_separated, e.null_separated);
  }
}

// The options that are flags of one command: each where it belongs, unknown elsewhere.
TEST(ToolOptions, FlagsOfOneCommand) {
  // No column for an error: each of these rows must parse, and only the value of the flag differs.
  struct Case {
    std::string tool;
    std::vector<std::string> words;
    bool test;
  };
  // The flag works before and after the operands, and the last row shows that it is off unless
  // given.
  for (const Case& c : std::vector<Case>{{"--json", {"A.VY", "--test"}, true},
                                         {"--json", {"--test", "A.VY", "B.VY"}, true},
                                         {"--json", {"A.VY"}, false}}) {
    const std::variant<ToolCommand, std::string> got = parse_tool_words(*tool_of(c.tool), c.words);
    ASSERT_TRUE(std::holds_alternative<ToolCommand>(got)) << std::get<std::string>(got);
    EXPECT_EQ(std::get<ToolCommand>(got).test, c.test);
  }
  // Here "--test" comes after the command, so it is read as an option. That it is also the name of
  // a command does not help: even the --test command refuses it.
  for (const char* tool : {"--test", "--extract", "--salvage"}) {
    const std::variant<ToolCommand, std::string> got =
        parse_tool_words(*tool_of(tool), {"A.VY", "--test"});
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << tool;
    EXPECT_EQ(std::get<std::string>(got), "unknown option --test");
  }
  // Given together with --to, so the flag is shown to parse alongside an option that takes a
  // value.
  const std::variant<ToolCommand, std::string> kept =
      parse_tool_words(*tool_of("--salvage"), {"--keep-damaged", "A.VY", "--to", "out"});
  ASSERT_TRUE(std::holds_alternative<ToolCommand>(kept));
  EXPECT_TRUE(std::get<ToolCommand>(kept).keep_damaged);
  // Without the option the flag must be off. A usage error here would make std::get throw and so
  // fail the test.
  EXPECT_FALSE(
      std::get<ToolCommand>(parse_tool_words(*tool_of("--salvage"), {"A.VY"})).keep_damaged);
  for (const char* tool : {"--test", "--json", "--extract"}) {
    const std::variant<ToolCommand, std::string> got =
        parse_tool_words(*tool_of(tool), {"A.VY", "--keep-damaged"});
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << tool;
    EXPECT_EQ(std::get<std::string>(got), "unknown option --keep-damaged");
  }
}

// Only the rows' names are commands; every other word stays the DOS program's.
TEST(ToolOptions, TheTableNamesTheCommands) {
  // Bound by reference, since the address of the table's own row is what tool_of has to return; a
  // copy would never compare equal.
  for (const ToolSpec& t : tool_table()) {
    // Also rules out two rows of the same name, because one lookup cannot return both addresses.
    EXPECT_EQ(tool_of(t.name), &t);
    EXPECT_NE(t.run, nullptr);
    // The usage text has to open with the real command line, such as "vyko --test", so renaming a
    // command means changing its usage too.
    EXPECT_TRUE(t.usage.starts_with("vyko " + std::string(t.name)));
    EXPECT_FALSE(t.about.empty());
  }
  // The match is exact: another case, a single dash, a shortened name and the empty word all find
  // nothing. --help and --version are not rows of the table either.
  for (const char* word : {"--TEST", "-test", "--tes", "--help", "--version", "c", ""}) {
    EXPECT_EQ(tool_of(word), nullptr) << word;
  }
}

}  // namespace
}  // namespace vyko
