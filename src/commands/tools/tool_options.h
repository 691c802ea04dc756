#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command lines of the long-option commands: `vyko --test ARCHIVE...`, `--json
// ARCHIVE...`, `--extract ARCHIVE [NAME-OR-MASK...] [--to DIR] [--overwrite] [--stdout]` and
// `--salvage ARCHIVE [--to DIR]`. Options may stand anywhere after the command, `--to` takes
// the next word or `--to=DIR`, and `--` ends the options.
namespace vyko {

enum class ToolKind { test, json, extract, salvage };

struct ToolCommand {
  ToolKind kind = ToolKind::test;
  std::vector<std::string> operands;  // the archives, or the archive then the names
  std::string to;                     // --to DIR, empty when not given
  bool overwrite = false;             // --overwrite
  bool to_stdout = false;             // --stdout
  bool help = false;                  // --help after the command: the help, nothing else
};

/// The command a first parameter names (--test, --json, --extract, --salvage); nothing
/// for any other word, which stays the DOS program's.
std::optional<ToolKind> tool_of(std::string_view first);

/// The command line from parameter 2 on, for the command `kind`. A usage error (an
/// unknown option, a missing or extra operand, options that exclude each other) writes
/// one line on standard error and ends the program with exit code 2.
ToolCommand parse_tool_command(ToolKind kind);

/// The exit code of a usage error of the long-option commands.
inline constexpr int kUsageError = 2;

}  // namespace vyko
