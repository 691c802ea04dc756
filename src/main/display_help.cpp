/*
 * Prints the fixed usage text to the console, one table entry per line, and returns; it reads no
 * parameters and keeps no state.
 */
#include <string_view>

#include "main/run_program.h"
#include "platform/text/text_output.h"

namespace vyko {

// Does not end the program: program_entry calls it when parameter 1 is not exactly one of the
// letters C, D, R, L or F in either case, then adds its hint and exits with 1.
void DISPLAYHELP() {
  // The option letters here must stay in step with the switch in program_entry. An empty entry
  // gives a blank line, and each doubled backslash prints as one, so that line looks a column
  // wider here than on screen.
  static constexpr std::string_view kLines[] = {
      "Usage:",
      "  VYKO [c]  [d:][path]AnyFile{wildcards ok}  [d:][path]CompressFile[.ext(.vy)]",
      "  VYKO [dr] [d:][path]CompressFile[.ext(.vy)]  [d:][path]",
      "  VYKO [lf] [d:][path]CcompressFile[.ext(.vy)]",
      "",
      "Options: C = Compress file(s)",
      "         D = Decompress file(s) with pause if output file exists",
      "         R = Decompress file(s) with automatic file overwrite",
      "         L = list file(s) in compress file - show date & time",
      "         F = list file(s) in compress file - show original file path",
      "",
      "Examples:",
      " vyko c q.exe quattro.ko ;compress q.exe & add to quattro.ko",
      " vyko c *.pas mypas.ko   ;compress all .pas files & add to mypas.ko",
      " vyko c *.wkq quat       ;compress all .wkq files & add to quat.vy ",
      " vyko l mypas.ko         ;list file(s) in mypas.ko with date and time",
      " vyko f quattro          ;list file(s) in quattro.vy w/original drive/path name",
      " vyko d mypas.ko         ;decompress mypas.ko into current directory",
      " vyko d quat e:\\quattro  ;decompress quat.vy into e:\\quattro directory",
      " vyko r quat             ;decompress quat.vy to current dir with file overwrite",
  };
  for (std::string_view line : kLines) platform::write_line(line);
}

}  // namespace vyko
