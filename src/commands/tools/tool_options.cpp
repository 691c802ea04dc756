#include "commands/tools/tool_options.h"

#include "commands/tools/tools.h"
#include "platform/process/exit.h"
#include "platform/process/params.h"
#include "platform/text/text_output.h"

namespace vyko {

const std::vector<ToolSpec>& tool_table() {
  static const std::vector<ToolSpec> table = {
      {"--test",
       test_archives,
       0,
       ToolOperands::archives,
       "vyko --test ARCHIVE...",
       {"decode every entry and check its size and CRC, writing",
        "nothing; one line per entry and one per archive"}},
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
    if (word == "--") break;
    if (word == "--help") {
      c.help = true;
      return c;
    }
  }
  bool to_given = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      c.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
    } else if ((tool.options & kOptTo) && (word == "--to" || word.compare(0, 5, "--to=") == 0)) {
      if (to_given) return std::string("--to given twice");
      if (word == "--to") {
        if (i + 1 == words.size()) return std::string("--to needs a directory");
        c.to = words[++i];
      } else {
        c.to = word.substr(5);
      }
      if (c.to.empty()) return std::string("--to needs a directory");
      to_given = true;
    } else if ((tool.options & kOptOverwrite) && word == "--overwrite") {
      c.overwrite = true;
    } else if ((tool.options & kOptStdout) && word == "--stdout") {
      c.to_stdout = true;
    } else if ((tool.options & kOptTest) && word == "--test") {
      c.test = true;
    } else if ((tool.options & kOptKeepDamaged) && word == "--keep-damaged") {
      c.keep_damaged = true;
    } else {
      return "unknown option " + word;
    }
  }
  if (c.operands.empty()) return std::string("no archive given");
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
