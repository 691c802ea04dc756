/*
 * Answers command lines whose first parameter is a long option and hands all others back to the
 * caller. Parameter 1 is looked up in the tool table first; only when it is no tool are the bare
 * help and version requests considered. Whatever is answered here leaves through end_program,
 * which throws, so a plain return means that nothing has been done yet. The help is put together
 * from two constants with the tool table's own lines between them, and the check for a mistyped
 * option asks that same table.
 */
#include <string>
#include <string_view>

#include "commands/tools/tools.h"
#include "main/run_program.h"
#include "platform/process/exit.h"
#include "platform/process/params.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

inline constexpr std::string_view kVersion = "vyko 1.0\n";

// Ends with the heading that the tool table's lines are printed under, so general text added later
// belongs in kHelpAfterTools, not at the end of this constant.
inline constexpr std::string_view kHelp =
    "vyko adds files to .VY archives, lists them and restores them: a re-creation, for\n"
    "POSIX hosts, of the MS-DOS file compress/decompress utility VYKO 1.0 of 1988, whose\n"
    "archives it writes and reads byte for byte.\n"
    "\n"
    "Usage:\n"
    "  vyko c 'MASK' ARCHIVE     add every file matching MASK to ARCHIVE (made when absent)\n"
    "  vyko d ARCHIVE [DIR]      restore every entry into DIR (default: here), asking\n"
    "                            before an existing file is overwritten\n"
    "  vyko r ARCHIVE [DIR]      the same, overwriting without asking\n"
    "  vyko l ARCHIVE            list the entries with their date and time\n"
    "  vyko f ARCHIVE            list the entries with the directory they came from\n"
    "  vyko --help | --version\n"
    "\n"
    "Beyond the DOS commands (plain lines, notices on standard error, no questions):\n";
// The long-option commands' lines come from their table (tools_help) between the two.
inline constexpr std::string_view kHelpAfterTools =
    "  Options may follow in any order; -- ends them; --help after a command shows this.\n"
    "  An ARCHIVE is opened by exactly the name given (.VY added when that is not there;\n"
    "  --add names it as c does); --to DIR is made, with its parents, when it is not\n"
    "  there. An archive behind a prefix (a self-extracting stub) is found within the\n"
    "  file's first MiB. Names are escaped so that they read back exactly: \\n, \\t, \\\\,\n"
    "  octal \\033 for the rest.\n"
    "\n"
    "The letter may be given in either case. An ARCHIVE without an extension gets .VY.\n"
    "Quote the MASK, so that vyko matches it the DOS way instead of the shell expanding it:\n"
    "'*.*' is every file, '*' only names without an extension, '?' one character. Only\n"
    "files with DOS 8.3 names are added; a question of d takes one key (y is yes).\n"
    "\n"
    "Examples:\n"
    "  vyko c '*.pas' mypas.ko       add all .pas files here to MYPAS.KO\n"
    "  vyko c 'notes.txt' backup     add NOTES.TXT to BACKUP.VY\n"
    "  vyko l backup                 list BACKUP.VY\n"
    "  vyko d backup /tmp/restore    restore BACKUP.VY into /tmp/restore\n"
    "  vyko --test --quiet /media/floppy/*.vy   which of a box of archives are damaged\n"
    "  vyko --extract backup 'notes.txt' --stdout | less\n"
    "  vyko --add backup *.txt docs/*.doc   add files the shell found, from two directories\n"
    "  find src -type f -print0 | vyko --add src --from - --null\n"
    "                                add every file under src to SRC.VY\n"
    "  yes | vyko d backup           restore here, answering yes to every question\n"
    "\n"
    "Environment:\n"
    "  VYKO_CODEPAGE  the DOS code page of the names in archives: 437 (the default), 850,\n"
    "                 852, 866 or any other iconv knows\n"
    "  VYKO_THREADS   helper threads that compress (c, --add) or restore (d, r) the next\n"
    "                 small files ahead (0: none)\n"
    "\n"
    "Exit status:\n"
    "  0   done (also when the questions were answered no, or the mask matched nothing in\n"
    "      a directory that could be read)\n"
    "  1   an error: usage, an I/O error, no archive or not an archive, no output\n"
    "      directory, a CRC error, an entry cut off by the end of the archive, a directory\n"
    "      that cannot be read\n"
    "  99  the disk (or a file-size limit, ulimit -f) filled up while stored data was\n"
    "      copied; 1 when the LZW coder was writing\n"
    "  2   a usage error of the long options\n"
    "  --add ends with 0 (every file added), 1 (anything left out, any failure) or 2\n"
    "A break by a signal ends vyko by that same signal, and Ctrl-C typed as a key (at a\n"
    "question, a pause or an error prompt) by SIGINT, so that a shell loop stops.\n"
    "\n"
    "The manual: man vyko\n";

[[noreturn]] void write_help() {
  // The views become std::string first because tools_help() is joined to them with +, which does
  // not take a string_view here.
  platform::write_text(std::string(kHelp) + tools_help() + std::string(kHelpAfterTools));
  // Flushes the text just written and then throws, which is also what keeps the [[noreturn]]
  // promise.
  platform::end_program(0);
}

}  // namespace

// Looks at parameter 1 alone and only reports: it neither ends the program nor sets an exit code.
// `--tset` gets the line; `c` or `-x` lacks the two dashes and passes silently.
void hint_unknown_option() {
  const std::string first = platform::parameter(1);
  // A lone -- is the end-of-options mark, not a misspelt name. The help and version options are
  // excepted by name because they can still get this far: `--version x` has two parameters, so
  // run_unix_option returns without answering it, yet the option itself is known.
  if (!first.starts_with("--") || first == "--" || tool_of(first) != nullptr || first == "--help" ||
      first == "--version") {
    return;
  }
  // The option is echoed escaped because it is raw command-line bytes, and a newline or control
  // character in it would otherwise break up the notice.
  platform::notice("unknown option " + platform::escaped_name(first, platform::NameBytes::host) +
                   " (vyko --help lists the long options)");
}

void run_unix_option() {
  if (const ToolSpec* tool = tool_of(platform::parameter(1))) {
    const ToolCommand c = parse_tool_command(*tool);
    // Tested before the banner and before the tool runs, so `--test --help` prints the help, does
    // no work and ends with 0.
    if (c.help) write_help();
    if (tool->dos_report) begin_dos_run();  // the banner, as the DOS commands begin
    // The tool's result becomes the exit code. This never returns, so a tool's command line cannot
    // fall through to the parameter count below.
    platform::end_program(run_tool(c));
  }
  // Help and version count only when they stand alone; with anything after them the command line
  // goes back to the caller like any other.
  if (platform::parameter_count() != 1) return;
  const std::string option = platform::parameter(1);
  if (option == "--help") write_help();
  if (option != "--version") return;
  platform::write_text(kVersion);
  platform::end_program(0);
}

}  // namespace vyko
