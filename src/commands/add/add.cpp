// PROCESSCOMPRESS: the C command. Adds every file that matches the mask (parameter 2)
// to the archive (parameter 3), one entry per file, and ends with a summary line.
#include "commands/add/add.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/add/add_run.h"
#include "commands/add/ahead.h"
#include "commands/add/archive.h"
#include "commands/shared/archive_name.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/dir_search.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/process/params.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

inline constexpr std::uint8_t kSearchAttr = 0x27;  // read-only, hidden, system, archive

// Files the mask would match but that have no 8.3 name of their own are left out; say so
// on standard error, one line per file with its reason.
void report_rejected(const platform::SearchRec& SREC, const std::string& DIR,
                     const std::string& OUTFILE) {
  for (const platform::LeftOut& file : SREC.rejected) {
    if (platform::same_file(DIR + file.host_name, OUTFILE)) continue;
    write_not_added(DIR + file.host_name, left_out_reason(file));
  }
}

// The archive's name and extension as the search would return them: its DOS form.
std::string archive_dos_name(const std::string& OUTFILE) {
  const platform::PathParts out_parts = platform::split_path(OUTFILE, false);
  std::string IGNORE;
  if (!platform::dos_name_of(out_parts.name + out_parts.ext, IGNORE)) {
    IGNORE = out_parts.name + out_parts.ext;
  }
  return platform::dos_upper(IGNORE);
}

// Starts the search of the mask INFILE in its directory DIR. A directory that cannot be
// read is not "no files found": it is the I/O error report, exit code 1. The files the
// search leaves out are named on standard error.
void start_search(const std::string& INFILE, const std::string& DIR, const std::string& OUTFILE,
                  platform::SearchRec& SREC) {
  platform::find_first(INFILE, kSearchAttr, SREC);
  if (SREC.unreadable) {
    platform::FileVar directory;
    platform::assign_file(directory, DIR);
    CHECKIO(directory);
  }
  report_rejected(SREC, DIR, OUTFILE);
}

}  // namespace

std::uint16_t PROCESSCOMPRESS() {
  FILECOUNT = 0;
  BEGINTIME = TIMESTAMP();

  // The archive's full name, with ".VY" when it has none; never cut.
  const std::string OUTFILE = archive_path(platform::parameter(3), true);
  const std::string IGNORE = archive_dos_name(OUTFILE);
  // The mask, without a default extension; DIR is its directory, ending in '/'. The
  // search gets the mask uncut: it matches the DOS way (cut to 8.3) by itself, and a long
  // extension such as "*.html" still names the host files it leaves out.
  const std::string INFILE = platform::expand_path(platform::parameter(2));
  const std::string DIR = platform::split_path(INFILE, true).dir;

  platform::SearchRec SREC;
  start_search(INFILE, DIR, OUTFILE, SREC);
  // The hits of the search stay as they are until it ends, so the helpers may read them.
  std::vector<RunFile> files;
  files.reserve(SREC.hits().size());
  for (const platform::SearchRec& hit : SREC.hits()) files.push_back({&hit, &DIR});
  const std::unique_ptr<AddAhead> ahead =
      platform::dos_error() != 0 ? nullptr : start_ahead(files, IGNORE);
  AddSession session;  // the archive's lock lasts until the run ends
  session.ahead = ahead.get();
  for (; platform::dos_error() == 0; platform::find_next(SREC)) {
    const FileOutcome done = add_run_file(files, SREC.index(), OUTFILE, IGNORE, session);
    if (done.what == FileAdded::not_opened) {
      platform::notice(printable(DIR + SREC.host_name) + ": " +
                       platform::reason_of(done.open_failure));
      end_with_message(" \aReturn Code error: " + std::to_string(done.open_failure.result) +
                           " compressing " + platform::console_text(SREC.name),
                       1);
    }
  }

  finish_archive(session);  // on the disk before success is reported
  write_add_summary(OUTFILE);
  return 0;
}

}  // namespace vyko
