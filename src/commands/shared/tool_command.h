#pragma once
#include <string>
#include <vector>

// A long-option command as its line gave it: what the handler of a row of the tools' table
// reads, whichever room carries the command out (the tools' own, or the add room's --add).
// The table itself and the parser are the tools' (commands/tools/tool_options.h).
namespace vyko {

struct ToolSpec;

struct ToolCommand {
  const ToolSpec* tool = nullptr;
  std::vector<std::string> operands;  // the archives, or the archive then the names (the
                                      // files, for --add)
  std::string to;                     // --to DIR, empty when not given
  bool overwrite = false;             // --overwrite
  bool to_stdout = false;             // --stdout
  std::string from;                   // --from LIST ("-": standard input), empty when not given
  bool null_separated = false;        // --null: the list's names each end in a NUL byte
  bool quiet = false;                 // --quiet
  bool test = false;                  // --test (--json)
  bool keep_damaged = false;          // --keep-damaged
  bool help = false;                  // --help after the command: the help, nothing else
};

/// `vyko --add ARCHIVE [FILE...] [--from LIST] [--null]`, the add room's handler
/// (add/add_named.cpp), named here so that the tools' table reaches it without a room
/// including another: adds the files named, from any directories, to the archive, each as
/// the C command adds a file it found (its report line, then the summary), in the order
/// named. A file that cannot be added (a directory, no DOS name, the DOS name of a file
/// named before it, not there, not readable) is named on standard error and left out; a
/// file named twice is added once. Returns the exit code: 0 when every file was added, 1
/// when any was left out. Every other failure ends the program as in the C command, with
/// exit code 1 (a full disk too).
int add_named_files(const ToolCommand& c);

}  // namespace vyko
