// The path every file of an add takes, whichever way the run found it.
#include "commands/add/add_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/file_header.h"
#include "commands/add/add.h"
#include "commands/add/ahead.h"
#include "commands/add/archive.h"
#include "commands/add/size_limit.h"
#include "commands/shared/archive_open.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/files.h"
#include "platform/files/helper_threads.h"
#include "platform/files/paths.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// A file named as another archiver's archive is stored, not compressed, when it is one.
bool may_be_stored(const std::string& name) {
  const std::string TEXT = platform::split_path(name, true).ext;
  return TEXT == ".ARC" || TEXT == ".ZOO";
}

// The archive never goes into itself: a file is skipped when it has the archive's name and
// extension (the DOS view, upper case) or when it is the archive file itself under another
// name (a link), wherever the archive lies. Once the archive is open, its identity tells;
// before, the two names are looked up.
bool is_the_archive(const RunFile& file, const std::string& IGNORE, const std::string& OUTFILE,
                    const AddSession& session) {
  if (!IGNORE.empty() && file.hit->name == IGNORE) return true;
  if (session.open) return file.hit->dev == session.dev && file.hit->ino == session.ino;
  return platform::same_file(*file.dir + file.hit->host_name, OUTFILE);
}

}  // namespace

std::unique_ptr<AddAhead> start_ahead(const std::vector<RunFile>& files,
                                      const std::string& IGNORE) {
  const unsigned threads = platform::helper_thread_count();
  if (threads == 0) return nullptr;
  // Only files on a device whose status shows every change are the helpers' (looked at
  // once per device, here).
  std::vector<std::pair<std::uint64_t, bool>> devices;  // device, its status shows changes
  std::vector<bool> ahead(files.size(), false);
  std::size_t candidates = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const platform::SearchRec& hit = *files[i].hit;
    if ((!IGNORE.empty() && hit.name == IGNORE) || may_be_stored(hit.name) ||
        hit.size > AddAhead::kMaxFile)
      continue;
    auto known = std::find_if(devices.begin(), devices.end(),
                              [&](const auto& d) { return d.first == hit.dev; });
    if (known == devices.end()) {
      devices.emplace_back(hit.dev,
                           platform::status_shows_changes(hit.dev, *files[i].dir + hit.host_name));
      known = devices.end() - 1;
    }
    ahead[i] = known->second;
    candidates += ahead[i] ? 1 : 0;
  }
  if (candidates < 2) return nullptr;
  return std::make_unique<AddAhead>(
      files.size(),
      [&files, ahead = std::move(ahead)](std::size_t i) -> std::optional<AddAhead::Source> {
        if (!ahead[i]) return std::nullopt;
        const platform::SearchRec& hit = *files[i].hit;
        return AddAhead::Source{*files[i].dir + hit.host_name, hit.dev, hit.size};
      },
      LZWBITS, static_cast<unsigned>(std::min<std::size_t>(threads, candidates)), kHeaderBytes);
}

FileOutcome add_run_file(const std::vector<RunFile>& files, std::size_t i,
                         const std::string& OUTFILE, const std::string& IGNORE,
                         AddSession& session) {
  const RunFile& file = files[i];
  const platform::SearchRec& hit = *file.hit;
  if (is_the_archive(file, IGNORE, OUTFILE, session)) return {FileAdded::the_archive};
  if (too_large_for_entry(hit.size)) {
    platform::write_line(too_large_message(hit.name));
    return {FileAdded::too_large};
  }
  FORCECOPY = may_be_stored(hit.name);
  if (session.ahead != nullptr) session.ahead->begin(i);
  FileOutcome done;
  const std::uint16_t RC =
      add_one_file(hit.name, hit.host_name, OUTFILE, *file.dir, 0, session, done.open_failure);
  if (RC == kNotAnArchive) end_not_an_archive(OUTFILE);
  if (RC != 0) {
    done.what = FileAdded::not_opened;
    return done;
  }
  ++FILECOUNT;
  return {FileAdded::added};
}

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

void write_not_added(const std::string& path, const std::string& reason) {
  platform::notice(printable("not added: " + path + " (" + reason + ")"));
}

void write_add_summary(const std::string& OUTFILE) {
  if (FILECOUNT == 0) {
    platform::write_line("No files found to Compress");
  } else {
    write_summary(FILECOUNT, " File(s) added to: ", OUTFILE);
  }
}

}  // namespace vyko
