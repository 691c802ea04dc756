#include "commands/list/list.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/file_header.h"
#include "commands/list/entry_line.h"
#include "commands/shared/archive_name.h"
#include "commands/shared/archive_open.h"
#include "commands/shared/chain_walk.h"
#include "commands/shared/header_walk.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/files.h"
#include "platform/process/params.h"
#include "platform/terminal/keyboard.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

inline constexpr std::string_view kTitles1 =
    "               ORIG    CMP    HDR  CMP  CMP  PRG       ";
inline constexpr std::string_view kTitles2 =
    "   FILE NAME   SIZE    SIZE   LEN  PCT  TYP  VER  CRC  ";
static_assert(kTitles1.size() == 55 && kTitles2.size() == 55);
inline constexpr std::size_t DASHES = 73;
inline constexpr int kLinesPerPause = 18;

void write_heading(const std::string& archive_name, char OPTION) {
  platform::end_line();
  platform::write_line("Compressed File: " + archive_name);
  platform::end_line();
  platform::write_line(kTitles1);
  platform::write_text(kTitles2);
  platform::write_line(OPTION == 'L' ? "  DATE      TIME" : "ORIGINAL PATH");
  platform::write_line(std::string(DASHES, '-'));
}

// After every 18 entry lines: "Pausing...", one key, then backspaces over the word so
// that the next line overwrites it on a screen. The word and the backspaces are written
// wherever the listing goes; the key is waited for only when someone looks at a screen.
// The keyboard is in key mode before the word shows, so a Ctrl-C typed on seeing it is
// always read as a key, never raised as a signal.
void pause_for_key() {
  if (platform::stdout_is_terminal()) {
    const platform::KeyboardSession session;
    platform::write_text("Pausing...");
    wait_for_key_or_break();
  } else {
    platform::write_text("Pausing...");
  }
  platform::write_text(std::string(11, '\b'));
}

}  // namespace

std::uint16_t PROCESSLIST(char OPTION) {
  const std::string archive_name = archive_path(platform::parameter(2), false);
  const std::optional<std::int64_t> archive_size = open_archive_to_read(INF, archive_name);
  if (!archive_size) return 1;
  write_heading(archive_name, OPTION);

  ListTotals totals;
  int LINES = 0;
  bool cut = false;  // an entry's data runs past the end of the archive
  walk_headers(INF, HeaderStep::stated_size, [&](const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
    totals.ORIGTOTAL += FILEHDR.ORIGFILESIZE;
    totals.COMPTOTAL += FILEHDR.COMPFILESIZE;
    totals.OVHDTOTAL += FILEHDR.HEADERSIZE;
    write_list_entry_line(FILEHDR, OPTION);
    platform::end_line();
    if (report_cut_entry(FILEHDR, CURLOC + FILEHDR.HEADERSIZE, FILEHDR.COMPFILESIZE,
                         *archive_size)) {
      cut = true;
    }
    if (++LINES == kLinesPerPause) {
      LINES = 0;
      pause_for_key();
    }
  });

  write_list_totals(totals);
  platform::close_file(INF);
  CHECKIO(INF);
  return cut ? 1 : 0;
}

}  // namespace vyko
