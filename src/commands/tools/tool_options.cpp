/*
 * Turns the words after a long-option command into a checked ToolCommand, driven by one table.
 * tool_of picks the row for the first word, parse_tool_words reads the remaining words against
 * that row's option bits and operand kind, and parse_tool_command does this for the real command
 * line, ending the program on a usage error. tools_help prints the same rows, so an option must be
 * entered both in a row's bits and in its usage text to be accepted and shown.
 */
#include "commands/tools/tool_options.h"

#include <string>
#include <string_view>
#include <vector>

#include "commands/shared/tool_command.h"
#include "commands/tools/tool_archive.h"
#include "commands/tools/tools.h"
#include "platform/process/exit.h"
#include "platform/process/params.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// The value of the option `name` at word `i` ("--name VALUE", which takes word i + 1, or
// "--name=VALUE") into `value`; `what` is what the value names. False when word `i` is not
// that option; `error` gets the words of its usage error, if any.
bool take_value(const std::vector<std::string>& words, std::size_t& i, std::string_view name,
                std::string_view what, std::string& value, bool& given, std::string& error) {
  const std::string& word = words[i];
  const std::string with_equals = std::string(name) + "=";
  // The equals sign is part of the match, so "--to=out" is taken here while "--total" is left for
  // the caller to refuse.
  if (word != name && !word.starts_with(with_equals)) return false;
  // A repeat returns true, since the word is this option, and leaves it to `error` to stop the
  // caller.
  if (given) {
    error = std::string(name) + " given twice";
    return true;
  }
  if (word != name) {
    value = word.substr(with_equals.size());
  } else if (i + 1 < words.size()) {
    // The next word is taken whatever it looks like: "--to --overwrite" names a directory called
    // "--overwrite". Moving `i` keeps the caller's loop from reading the value as an operand.
    value = words[++i];
  }
  // "--to=" gives an empty value, and so does "--to" as the last word as long as `value` came in
  // empty; both end in this error.
  if (value.empty()) error = std::string(name) + " needs " + std::string(what);
  given = true;
  return true;
}

}  // namespace

const std::vector<ToolSpec>& tool_table() {
  // Built once and kept for the whole run, so the pointers that tool_of and ToolCommand::tool hold
  // into it stay valid.
  static const std::vector<ToolSpec> table = {
      {"--test",
       test_archives,
       kOptQuiet,
       ToolOperands::archives,
       "vyko --test ARCHIVE... [--quiet]",
       {"decode every entry and check its size and CRC, writing",
        "nothing; one line per entry and one per archive;",
        "--quiet: only the lines of damaged entries and archives"}},
      {"--json",
       list_archives_as_json,
       kOptTest,
       ToolOperands::archives,
       "vyko --json ARCHIVE... [--test]",
       {"the entries of each archive as one JSON document, each",
        "name and path also as its stored bytes; --test: each",
        "entry's verdict and each archive's, as --test says them"}},
      {"--extract",
       extract_entries,
       kOptTo | kOptOverwrite | kOptStdout,
       ToolOperands::archive_and_names,
       "vyko --extract ARCHIVE [NAME-OR-MASK...] [--to DIR] [--overwrite] [--stdout]",
       {"restore the entries matching a name or DOS mask (all",
        "when none) into DIR, keeping existing files unless",
        "--overwrite; --stdout: their bytes to standard output"}},
      {"--salvage",
       salvage_archive,
       kOptTo | kOptKeepDamaged,
       ToolOperands::one_archive,
       "vyko --salvage ARCHIVE [--to DIR] [--keep-damaged]",
       {"deliver into DIR every entry of a damaged archive whose",
        "size and CRC prove it whole; a name met again gets a",
        "number (NAME.EXT.1); never overwrites; names each header",
        "found and not delivered, with why; --keep-damaged: the",
        "bytes of such an entry as NAME.EXT.damaged (time stamp 0)"}},
      {"--add",
       add_named_files,
       kOptFrom | kOptNull,
       ToolOperands::archive_and_files,
       "vyko --add ARCHIVE [FILE...] [--from LIST] [--null]",
       {"add the files named, from any directories, as c adds",
        "files, with c's report; LIST holds more names, one a",
        "line (-: standard input), or each ended by a NUL byte",
        "with --null, as find -print0 writes them; a directory,",
        "a name with no DOS form or a second file of the same",
        "DOS name is named on standard error and left out"},
       true},
  };
  return table;
}

const ToolSpec* tool_of(std::string_view first) {
  for (const ToolSpec& t : tool_table()) {
    if (first == t.name) return &t;
  }
  return nullptr;
}

std::variant<ToolCommand, std::string> parse_tool_words(const ToolSpec& tool,
                                                        const std::vector<std::string>& words) {
  ToolCommand c;
  c.tool = &tool;
  // --help wins over everything else on the line, as in other tools.
  for (const std::string& word : words) {
    // After "--" a "--help" is an operand, so the search stops there. It knows nothing of option
    // values, so "--to --help" asks for help too.
    if (word == "--") break;
    if (word == "--help") {
      c.help = true;
      return c;
    }
  }
  bool to_given = false;
  bool from_given = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" and words such as "-x" do not begin with two dashes and are operands.
    if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      c.operands.push_back(word);
      continue;
    }
    std::string error;
    if (word == "--") {
      options_ended = true;
    } else if ((tool.options & kOptTo) &&
               take_value(words, i, "--to", "a directory", c.to, to_given, error)) {
    } else if ((tool.options & kOptFrom) &&
               take_value(words, i, "--from", "a list (- for standard input)", c.from, from_given,
                          error)) {
    } else if ((tool.options & kOptNull) && word == "--null") {
      c.null_separated = true;
    } else if ((tool.options & kOptOverwrite) && word == "--overwrite") {
      c.overwrite = true;
    } else if ((tool.options & kOptStdout) && word == "--stdout") {
      c.to_stdout = true;
    } else if ((tool.options & kOptQuiet) && word == "--quiet") {
      c.quiet = true;
    } else if ((tool.options & kOptTest) && word == "--test") {
      c.test = true;
    } else if ((tool.options & kOptKeepDamaged) && word == "--keep-damaged") {
      c.keep_damaged = true;
    } else {
      // An option that exists but isn't in this row's bits ends here too, such as --overwrite
      // after --test.
      return "unknown option " + shown_path(word);
    }
    if (!error.empty()) return error;
  }
  // These checks wait until all words are read, because options may stand before or after the
  // operands they concern.
  if (c.operands.empty()) return std::string("no archive given");
  if (tool.operands == ToolOperands::archive_and_files && c.operands.size() == 1 && !from_given) {
    return std::string("no files given: name them, or give a list with --from");
  }
  if (c.null_separated && !from_given) return std::string("--null goes with --from");
  if (tool.operands == ToolOperands::one_archive && c.operands.size() > 1) {
    return std::string("one archive only, and no names");
  }
  if (c.to_stdout && (to_given || c.overwrite)) {
    return std::string("--stdout writes no files: it takes no --to or --overwrite");
  }
  for (const std::string& o : c.operands) {
    if (o.empty()) return std::string("an empty name");
  }
  return c;
}

ToolCommand parse_tool_command(const ToolSpec& tool) {
  std::vector<std::string> words;
  for (int i = 2; i <= platform::parameter_count(); ++i) words.push_back(platform::parameter(i));
  std::variant<ToolCommand, std::string> parsed = parse_tool_words(tool, words);
  // end_program does not return, so the std::get below is reached only when a ToolCommand is held.
  if (const std::string* error = std::get_if<std::string>(&parsed)) {
    platform::notice(std::string(tool.name) + ": " + *error + " (vyko --help shows the usage)");
    platform::end_program(kUsageError);
  }
  return std::get<ToolCommand>(std::move(parsed));
}

std::string tools_help() {
  constexpr std::size_t kColumn = 28;  // where the lines about a command begin
  std::string help;
  for (const ToolSpec& t : tool_table()) {
    std::string line = "  " + std::string(t.usage);
    for (std::size_t i = 0; i < t.about.size(); ++i) {
      // A usage of up to 24 characters shares its line with the first `about` line; a longer one
      // is written alone. The usage of --test has 32 characters, so `line` is 34 long and 35 is
      // past 28. From then on `line` is empty and the resize makes it a plain indent. The usage is
      // written only inside this loop, so a row needs at least one `about` line to appear.
      if (line.size() + 1 >= kColumn) {
        help += line + "\n";
        line.clear();
      }
      line.resize(kColumn, ' ');
      help += line + std::string(t.about[i]) + "\n";
      line.clear();
    }
  }
  return help;
}

}  // namespace vyko
