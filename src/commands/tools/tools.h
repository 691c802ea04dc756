#pragma once
#include "commands/tools/tool_options.h"

// The long-option commands, beside the DOS commands' drivers. Each returns its exit code:
// 0 when everything asked was done and sound, 1 when anything was not.
namespace vyko {

/// --test: decodes every entry of each archive, writing nothing, and checks its size and CRC.
int test_archives(const ToolCommand& c);
/// --json: the entries of each archive as one JSON document on standard output.
int list_archives_as_json(const ToolCommand& c);
/// --extract: restores the entries that match the names or masks (all when none).
int extract_entries(const ToolCommand& c);
/// --salvage: delivers every entry of a damaged archive that can be proven whole.
int salvage_archive(const ToolCommand& c);
// --add's handler is the add room's, add_named_files (commands/shared/tool_command.h).

/// Runs the command `c` and returns its exit code: console text on standard error meanwhile,
/// unless the command writes the DOS program's report (ToolSpec::dos_report).
int run_tool(const ToolCommand& c);

}  // namespace vyko
