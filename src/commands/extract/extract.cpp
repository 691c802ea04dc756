#include "commands/extract/extract.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/file_header.h"
#include "commands/extract/entry.h"
#include "commands/extract/restore_ahead.h"
#include "commands/shared/archive_name.h"
#include "commands/shared/archive_open.h"
#include "commands/shared/entry/output_file.h"
#include "commands/shared/entry/verdict.h"
#include "commands/shared/header_walk.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/files.h"
#include "platform/files/helper_threads.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/process/params.h"
#include "platform/text/text_output.h"

namespace vyko {
std::uint16_t PROCESSDECOMPRESS(char OPTION) {
  const bool overwrite = OPTION == 'R';
  BEGINTIME = TIMESTAMP();
  FILECOUNT = 0;

  const std::string archive_name = archive_path(platform::parameter(2), true);

  // The output directory must be one that can be made current; the command then goes
  // back to where it started and names the output files relative to it.
  const std::string HOLDDIR = platform::get_dir();
  std::string output_dir = platform::to_host_separators(platform::parameter(3));
  platform::change_dir(output_dir);
  if (!output_dir.empty() && output_dir.back() != ':' && output_dir.back() != '/')
    output_dir += '/';
  const std::uint16_t change_result = platform::take_io_result();
  platform::change_dir(HOLDDIR);
  if (change_result != 0) {
    write_problem(" \aParameter 3 (Output Directory) must be blank or be a valid Path");
    return 1;
  }

  const std::optional<std::int64_t> archive_size = open_archive_to_read(INF, archive_name);
  if (!archive_size) return 1;
  // The headers and the data are read where they lie, front to back: many small entries
  // come in one host read.
  platform::read_through_window(INF);
  platform::end_line();
  platform::write_text("DeCompressing: " + archive_name);
  if (overwrite) platform::write_text("  Duplicate Output files will be overwritten");
  platform::end_line();
  platform::end_line();

  // Entries restored with a CRC or size error, or from data cut off by the end of the
  // archive: counted as the others, but the run did not restore them whole.
  int damaged = 0;
  {
    // The next small entries are restored into memory on a helper thread meanwhile. It
    // reads the archive's descriptor, so it is stopped before the archive is closed.
    const std::optional<platform::ContentIdentity> archive = platform::content_identity(INF);
    RestoreAhead ahead(platform::file_handle(INF), archive ? archive->size : 0,
                       std::min(platform::helper_thread_count(), 1u));
    OutputFile out(OUTF);
    walk_headers(INF, HeaderStep::fixed_size, [&](const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
      const RestoredAhead* made = ahead.take(CURLOC, FILEHDR);
      const HeaderVerdict header = check_header(FILEHDR, CURLOC, *archive_size);
      if (!entry_is_skipped(FILEHDR, header) &&
          entry_is_wanted(FILEHDR, output_dir, overwrite, out) &&
          !restore_entry(FILEHDR, CURLOC, output_dir, header.verdict, *archive_size, made, out)) {
        ++damaged;
      }
      ahead.passed(CURLOC);
    });
  }

  platform::close_file(INF);
  CHECKIO(INF);
  if (FILECOUNT == 0) {
    platform::write_line("No files were DeCompressed");
  } else {
    write_summary(FILECOUNT, " File(s) DeCompressed from: ", archive_name);
  }
  return damaged == 0 ? 0 : 1;
}

}  // namespace vyko
