#include <cstdint>
#include <string>

#include "commands/add/add.h"
#include "commands/extract/extract.h"
#include "commands/list/list.h"
#include "main/banner.h"
#include "main/run_program.h"
#include "platform/files/io_result.h"
#include "platform/process/exit.h"
#include "platform/process/params.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {
std::string WORKSTR;    // parameter 1, cut at 12 characters
char OPTION = 0;        // its first character, upper-cased
std::uint16_t MRC = 0;  // the command's result: 0, or 1 when it asks for exit code 1

[[noreturn]] void end_with_line(const char* text) {
  platform::write_line(text);
  platform::end_program(1);
}
}  // namespace

void begin_dos_run() {
  platform::set_dos_error(0);
  platform::end_line();
  platform::write_line(HDR1);
  platform::write_line(HDR2);
  platform::end_line();
}

void program_entry() {
  run_unix_option();
  begin_dos_run();

  WORKSTR = platform::parameter(1).substr(0, 12);
  OPTION = WORKSTR.empty() ? '\0' : platform::ascii_upper(WORKSTR[0]);
  const std::string_view letters = "CDRLF";
  if (WORKSTR.size() != 1 || letters.find(OPTION) == std::string_view::npos) {
    DISPLAYHELP();
    hint_unknown_option();
    platform::end_program(1);
  }

  switch (OPTION) {
    case 'C':
      if (platform::parameter(2).empty())
        end_with_line("Parm 2 must be an input file name/wildcard mask");
      if (platform::parameter(3).empty())
        end_with_line("Parm 3 must be the name of the compressed output file");
      // A shell expands an unquoted mask; DOS never gave C a fourth parameter to ignore.
      if (platform::parameter_count() > 3) {
        platform::notice(
            "more than three parameters: the shell has expanded the mask, nothing was "
            "added. Quote it, for example: vyko c '*.txt' archive, or name the files: vyko "
            "--add archive *.txt");
        platform::end_program(1);
      }
      MRC = PROCESSCOMPRESS();
      break;
    case 'D':
    case 'R':
      if (platform::parameter(2).empty()) end_with_line("Parm 2 must be a valid compressed file");
      MRC = PROCESSDECOMPRESS(OPTION);
      break;
    default:  // L or F
      if (platform::parameter(2).empty())
        end_with_line("Parameter 2 must be a valid compressed file");
      MRC = PROCESSLIST(OPTION);
      break;
  }
  // A driver that reported a failure and returned ends with 1, so that a script can
  // trust the exit code (the DOS program ended with 0 whatever the driver returned).
  platform::end_program(MRC == 0 ? 0 : 1);
}

}  // namespace vyko
