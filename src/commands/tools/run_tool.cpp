#include "commands/tools/tools.h"
#include "platform/text/text_output.h"

namespace vyko {

int run_tool(const ToolCommand& c) {
  // A command that writes the DOS program's report writes it where the DOS commands do.
  if (c.tool->dos_report) return c.tool->run(c);
  // Standard output carries the tools' own lines (write_plain) or restored bytes and
  // nothing else: console text (the engine's failure report) goes to standard error while
  // a tool runs.
  struct ConsoleToStderr {
    int was = platform::output_fd();
    ConsoleToStderr() { platform::set_output_fd(2); }
    ~ConsoleToStderr() { platform::set_output_fd(was); }
  } console;
  return c.tool->run(c);
}

}  // namespace vyko
