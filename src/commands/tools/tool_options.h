#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/shared/tool_command.h"

// The long-option commands as a table: each row a command's name, its handler, the options
// it accepts, what operands it takes and its lines of the help, so that a new command is one
// row and one file. Their command lines: options anywhere after the command, `--to` and
// `--from` taking the next word or `--to=DIR`, `--from=LIST`, and `--` ending the options.
namespace vyko {

/// The options a long-option command may accept, as bits.
enum ToolOption : unsigned {
  kOptTo = 1,             // --to DIR
  kOptOverwrite = 2,      // --overwrite
  kOptStdout = 4,         // --stdout (writes no files: no --to or --overwrite with it)
  kOptFrom = 8,           // --from LIST
  kOptNull = 16,          // --null (with --from only)
  kOptQuiet = 32,         // --quiet
  kOptTest = 64,          // --test (--json: every entry decoded and judged)
  kOptKeepDamaged = 128,  // --keep-damaged (--salvage: a damaged entry's bytes kept)
};

/// What operands a long-option command takes.
enum class ToolOperands {
  archives,           // one archive or more
  archive_and_names,  // one archive, then names or masks
  one_archive,        // exactly one archive
  archive_and_files,  // one archive, then files; none only when --from gives a list
};

struct ToolSpec {
  std::string_view name;           // "--test"
  int (*run)(const ToolCommand&);  // its handler: the exit code
  unsigned options;                // the ToolOption bits it accepts
  ToolOperands operands;
  std::string_view usage;               // "vyko --test ARCHIVE..."
  std::vector<std::string_view> about;  // what it does, in lines of the help
  // It writes the DOS program's report (--add, as c): the banner first and its console
  // text on standard output, instead of plain lines with console text on standard error.
  bool dos_report = false;
};

/// The table of the long-option commands, in the order the help shows them.
const std::vector<ToolSpec>& tool_table();
/// The row of the command a first parameter names (--test, --json, ...); null for any other
/// word, which stays the DOS program's.
const ToolSpec* tool_of(std::string_view first);

/// The command line `words` (the parameters after the command's name) for `tool`: the
/// command, or the words of a usage error ("unknown option --x", "no archive given").
std::variant<ToolCommand, std::string> parse_tool_words(const ToolSpec& tool,
                                                        const std::vector<std::string>& words);
/// parse_tool_words of parameter 2 on. A usage error writes one line on standard error
/// ("vyko: --test: no archive given (vyko --help shows the usage)") and ends the program
/// with exit code 2.
ToolCommand parse_tool_command(const ToolSpec& tool);

/// The long-option commands' part of the help: each row's usage and lines.
std::string tools_help();

/// The exit code of a usage error of the long-option commands.
inline constexpr int kUsageError = 2;

}  // namespace vyko
