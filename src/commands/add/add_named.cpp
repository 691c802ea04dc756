// vyko --add: the files named on the command line, or in a list, added one by one with
// every rule of the C command, each with its own directory.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/add/add_run.h"
#include "commands/add/ahead.h"
#include "commands/add/archive.h"
#include "commands/shared/archive_name.h"
#include "commands/shared/program_state.h"
#include "commands/shared/tool_command.h"
#include "console/console.h"
#include "platform/files/dir_search.h"
#include "platform/files/io_result.h"
#include "platform/files/whole_input.h"
#include "platform/process/exit.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// The names of the list `c.from` after the files named: one a line, or each ended by a NUL
// byte; an empty name (the end of the last line, a blank line) names nothing. False, with a
// notice, when the list cannot be read.
bool read_list(const ToolCommand& c, std::vector<std::string>& names) {
  if (c.from.empty()) return true;
  std::string text;
  const bool from_stdin = c.from == "-";
  const platform::IoFailure failed =
      from_stdin ? platform::read_standard_input(text) : platform::read_whole_file(c.from, text);
  if (failed.result != 0) {
    platform::notice(
        printable("--add: the list " + (from_stdin ? std::string("on standard input") : c.from) +
                  " cannot be read: " + platform::reason_of(failed) + "; nothing was added"));
    return false;
  }
  const char end = c.null_separated ? '\0' : '\n';
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find(end, from);
    if (to == std::string::npos) to = text.size();
    if (to > from) names.emplace_back(text, from, to - from);
    from = to + 1;
  }
  return true;
}

// The files of the run, as looked up, and what was left out of it.
struct Chosen {
  std::vector<platform::NamedFile> files;  // to be added, in the order named
  std::vector<std::string> named;          // each one's name as given
  int left_out = 0;                        // files named on standard error and left out
};

// Looks up every name and keeps the files that can be added, each once: a name that is no
// regular file, one without a DOS name and one whose DOS name a file named before it has
// (the archive is flat: both would be restored as one file) are named on standard error
// and left out. The archive itself and a file named again are said and skipped.
Chosen choose_files(std::vector<std::string> names, const std::string& OUTFILE) {
  platform::NamedFiles look;
  const platform::NamedFile archive = look.look_up(OUTFILE);
  const bool archive_there =
      archive.kind == platform::NamedKind::file || archive.kind == platform::NamedKind::no_dos_name;
  Chosen c;
  std::map<std::string, std::size_t> by_dos_name;  // DOS name: its file in c.files
  for (std::string& path : names) {
    platform::NamedFile f = look.look_up(path);
    std::string reason;
    switch (f.kind) {
      case platform::NamedKind::not_found:
        reason = platform::reason_of(f.failure);
        break;
      case platform::NamedKind::directory:
        reason = "a directory";
        break;
      case platform::NamedKind::not_regular:
        reason = "not a regular file";
        break;
      case platform::NamedKind::file:
      case platform::NamedKind::no_dos_name:
        break;
    }
    if (reason.empty() && archive_there && f.hit.dev == archive.hit.dev &&
        f.hit.ino == archive.hit.ino) {
      platform::notice(printable(path + " is the archive: it is not added to itself"));
      continue;
    }
    if (f.kind == platform::NamedKind::no_dos_name) reason = left_out_reason(f.left_out);
    if (reason.empty()) {
      const auto [known, fresh] = by_dos_name.try_emplace(f.hit.name, c.files.size());
      if (!fresh) {
        const platform::NamedFile& first = c.files[known->second];
        if (first.hit.dev == f.hit.dev && first.hit.ino == f.hit.ino) {
          platform::notice(printable(path + " is named again: it is added once"));
          continue;
        }
        reason = left_out_reason(
            {f.hit.host_name, platform::LeftOutWhy::same_dos_name, c.named[known->second]});
      }
    }
    if (!reason.empty()) {
      write_not_added(path, reason);
      ++c.left_out;
      continue;
    }
    c.files.push_back(std::move(f));
    c.named.push_back(std::move(path));
  }
  return c;
}

// The files named and listed, added; the exit code.
int add_listed(const ToolCommand& c) {
  FILECOUNT = 0;
  BEGINTIME = TIMESTAMP();
  // The archive's full name, with ".VY" when it has none, as the C command takes it.
  const std::string OUTFILE = archive_path(c.operands.front(), true);
  std::vector<std::string> names(c.operands.begin() + 1, c.operands.end());
  if (!read_list(c, names)) return 1;

  Chosen chosen = choose_files(std::move(names), OUTFILE);
  std::vector<RunFile> files;
  files.reserve(chosen.files.size());
  for (const platform::NamedFile& f : chosen.files) files.push_back({&f.hit, &f.dir});
  // No file is skipped for its name alone: only the archive itself is never added.
  const std::string IGNORE;
  const std::unique_ptr<AddAhead> ahead = start_ahead(files, IGNORE);
  AddSession session;  // the archive's lock lasts until the run ends
  session.ahead = ahead.get();
  int left_out = chosen.left_out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileOutcome done = add_run_file(files, i, OUTFILE, IGNORE, session);
    if (done.what == FileAdded::too_large) ++left_out;
    if (done.what == FileAdded::not_opened) {
      write_not_added(chosen.named[i], platform::reason_of(done.open_failure));
      ++left_out;
    }
  }

  finish_archive(session);  // on the disk before success is reported
  write_add_summary(OUTFILE);
  return left_out == 0 ? 0 : 1;
}

}  // namespace

int add_named_files(const ToolCommand& c) {
  // The long options end with 0, 1 or 2: a full disk during a stored copy, which ends the C
  // command with 99 (its words kept), is a failure like any other here.
  try {
    return add_listed(c);
  } catch (platform::ProgramExit& end) {
    if (end.code == kDiskFullExit) end.code = 1;
    throw;
  }
}

}  // namespace vyko
