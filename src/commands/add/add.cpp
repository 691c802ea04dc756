// PROCESSCOMPRESS: the C command. Adds every file that matches the mask (parameter 2)
// to the archive (parameter 3), one entry per file, and ends with a summary line.
#include "commands/add/add.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/file_header.h"
#include "commands/add/ahead.h"
#include "commands/add/archive.h"
#include "commands/add/size_limit.h"
#include "commands/shared/archive_name.h"
#include "commands/shared/archive_open.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/dir_search.h"
#include "platform/files/files.h"
#include "platform/files/helper_threads.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/process/params.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

inline constexpr std::uint8_t kSearchAttr = 0x27;  // read-only, hidden, system, archive

// The archive never goes into itself: a match is skipped when it has the archive's name
// and extension (the DOS view, upper case) or when it is the archive file itself under
// another name (a link), wherever the archive lies. Once the archive is open, its identity
// tells; before, the two names are looked up.
bool is_the_archive(const platform::SearchRec& hit, const std::string& DIR,
                    const std::string& IGNORE, const std::string& OUTFILE,
                    const AddSession& session) {
  if (hit.name == IGNORE) return true;
  if (session.open) return hit.dev == session.dev && hit.ino == session.ino;
  return platform::same_file(DIR + hit.host_name, OUTFILE);
}

// Why the search left a file out, as the notice says it.
std::string left_out_reason(const platform::LeftOut& file) {
  switch (file.why) {
    case platform::LeftOutWhy::not_83_name:
      return "not a DOS 8.3 name";
    case platform::LeftOutWhy::not_utf8:
      return "the name is not UTF-8";
    case platform::LeftOutWhy::code_page_lacks: {
      const std::string page = platform::code_page_name();
      const std::string letter = "\"" + file.detail + "\"";
      return page.empty() ? "no code page here for " + letter
                          : "no " + letter + " in code page " + page;
    }
    case platform::LeftOutWhy::same_dos_name:
      return "same DOS name as " + file.detail;
  }
  return {};
}

// Files the mask would match but that have no 8.3 name of their own are left out; say so
// on standard error, one line per file with its reason.
void report_rejected(const platform::SearchRec& SREC, const std::string& DIR,
                     const std::string& OUTFILE) {
  for (const platform::LeftOut& file : SREC.rejected) {
    if (platform::same_file(DIR + file.host_name, OUTFILE)) continue;
    platform::notice(
        printable("not added: " + DIR + file.host_name + " (" + left_out_reason(file) + ")"));
  }
}

// A file named as another archiver's archive is stored, not compressed, when it is one.
bool may_be_stored(const std::string& name) {
  const std::string TEXT = platform::split_path(name, true).ext;
  return TEXT == ".ARC" || TEXT == ".ZOO";
}

// Helpers that compress the small files of the search ahead of the loop below, or none
// when there is nothing for them (a single large file, VYKO_THREADS=0). Only files on a
// device whose status shows every change are theirs (looked at once per device, here).
// The hits of the search stay as they are until it ends, so the helpers may read them.
std::unique_ptr<AddAhead> start_ahead(const platform::SearchRec& SREC, const std::string& DIR,
                                      const std::string& IGNORE) {
  const std::vector<platform::SearchRec>& hits = SREC.hits();
  const unsigned threads = platform::helper_thread_count();
  if (threads == 0) return nullptr;
  std::vector<std::pair<std::uint64_t, bool>> devices;  // device, its status shows changes
  std::vector<bool> ahead(hits.size(), false);
  std::size_t candidates = 0;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const platform::SearchRec& hit = hits[i];
    if (hit.name == IGNORE || may_be_stored(hit.name) || hit.size > AddAhead::kMaxFile) continue;
    auto known = std::find_if(devices.begin(), devices.end(),
                              [&](const auto& d) { return d.first == hit.dev; });
    if (known == devices.end()) {
      devices.emplace_back(hit.dev, platform::status_shows_changes(hit.dev, DIR + hit.host_name));
      known = devices.end() - 1;
    }
    ahead[i] = known->second;
    candidates += ahead[i] ? 1 : 0;
  }
  if (candidates < 2) return nullptr;
  return std::make_unique<AddAhead>(
      hits.size(),
      [&hits, DIR, ahead = std::move(ahead)](std::size_t i) -> std::optional<AddAhead::Source> {
        if (!ahead[i]) return std::nullopt;
        return AddAhead::Source{DIR + hits[i].host_name, hits[i].dev, hits[i].size};
      },
      LZWBITS, static_cast<unsigned>(std::min<std::size_t>(threads, candidates)), kHeaderBytes);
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

// Adds the search's current hit to the archive OUTFILE as one entry and counts it, or says
// that it is too large for one. Every failure ends the program.
void add_hit(const platform::SearchRec& SREC, const std::string& OUTFILE, const std::string& DIR,
             AddSession& session) {
  if (too_large_for_entry(SREC.size)) {
    platform::write_line(too_large_message(SREC.name));
    return;
  }
  FORCECOPY = may_be_stored(SREC.name);
  if (session.ahead != nullptr) session.ahead->begin(SREC.index());
  const std::uint16_t RC = add_one_file(SREC.name, SREC.host_name, OUTFILE, DIR, 0, session);
  if (RC == kNotAnArchive) end_not_an_archive(OUTFILE);
  if (RC != 0) {
    end_with_message(" \aReturn Code error: " + std::to_string(RC) + " compressing " +
                         platform::console_text(SREC.name),
                     1);
  }
  ++FILECOUNT;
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
  const std::unique_ptr<AddAhead> ahead =
      platform::dos_error() != 0 ? nullptr : start_ahead(SREC, DIR, IGNORE);
  AddSession session;  // the archive's lock lasts until the run ends
  session.ahead = ahead.get();
  for (; platform::dos_error() == 0; platform::find_next(SREC)) {
    if (!is_the_archive(SREC, DIR, IGNORE, OUTFILE, session)) add_hit(SREC, OUTFILE, DIR, session);
  }

  finish_archive(session);  // on the disk before success is reported
  if (FILECOUNT == 0) {
    platform::write_line("No files found to Compress");
  } else {
    write_summary(FILECOUNT, " File(s) added to: ", OUTFILE);
  }
  return 0;
}

}  // namespace vyko
