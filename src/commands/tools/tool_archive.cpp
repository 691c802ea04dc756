/*
 * Opens an archive for the long-option commands to read, settles where its chain starts, and gives
 * them their shared wording and output directory check. open_tool_archive fills the OpenedArchive
 * that walk_archive and prefix_words then work from, with `start` as the offset both use. Failures
 * come back as words or go out as a notice, and a file that was opened is closed again on each
 * path that refuses it.
 */
#include "commands/tools/tool_archive.h"

#include "commands/shared/archive_open.h"
#include "commands/tools/archive_start.h"
#include "platform/files/fd_io.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

std::string open_failure(const platform::IoFailure& f) {
  if (names_no_file(f.result)) return "not found";
  return "cannot be opened for reading: " + platform::reason_of(f);
}

}  // namespace

std::optional<OpenedArchive> open_tool_archive(const std::string& given, bool need_signature,
                                               std::string& problem) {
  // The name given is a host name as the shell gives it: a backslash is a character of it
  // and "X:" no drive; only the name with the ".VY" added here is looked up in any case, as
  // the add spells the archive it makes (BACKUP.VY for "backup").
  OpenedArchive a;
  const auto open = [&a](const std::string& name) {
    return open_locked(a.file, name, platform::LockMode::shared, platform::kFileModeRead,
                       platform::NameReading::exact);
  };
  a.path = given;
  platform::IoFailure r = open(given);
  // Only a missing file is tried again, and only under a name with no extension: "backup" may
  // become "backup.VY", while a file that exists but can't be opened keeps its first failure.
  if (r.result == platform::kDosFileNotFound && platform::split_path(given, false).ext.empty()) {
    a.path = given + ".VY";
    const platform::IoFailure with_vy = open(platform::spelling_in_directory(a.path));
    // When neither name exists, the path goes back to the one given. Any other outcome of the
    // second try replaces the first, so a BACKUP.VY that is there but can't be opened is reported
    // with its own reason.
    if (with_vy.result == platform::kDosFileNotFound) {
      a.path = given;
    } else {
      r = with_vy;
    }
  }
  if (r.result != 0) {
    problem = open_failure(r);
    return std::nullopt;
  }
  a.shown = shown_path(a.path);
  a.size = platform::file_size(a.file);
  ARRAY4 sig{};
  std::size_t got = 0;
  // `got` falls short of the signature's length in a tiny file, which is why it is compared before
  // `sig` below. The seek puts the position back to 0, and the failure is asked for once, after
  // both calls.
  platform::block_read(a.file, sig.data(), sig.size(), &got);
  platform::seek_file(a.file, 0);
  if (const platform::IoFailure e = platform::take_io_failure(); e.result != 0) {
    platform::close_quietly(a.file);
    problem = "cannot be read: " + platform::reason_of(e);
    return std::nullopt;
  }
  if (!need_signature || (got == sig.size() && sig == VALIDSIG)) return a;
  const ArchiveStart behind = find_archive_start(a.file, a.size);
  if (behind.failed.result != 0) {
    platform::close_quietly(a.file);
    problem = "cannot be read: " + platform::reason_of(behind.failed);
    return std::nullopt;
  }
  if (behind.at) {
    a.start = *behind.at;
    platform::notice(a.shown + ": " + prefix_words(a));
    return a;
  }
  platform::close_quietly(a.file);
  problem = "not an archive (it does not begin with the signature VYvy)";
  if (behind.signature) {
    problem += "; the signature stands at byte " + std::to_string(*behind.signature) +
               ": vyko --salvage searches the whole file";
  }
  return std::nullopt;
}

ChainStop walk_archive(OpenedArchive& a, const HeaderVisitor& visit) {
  return walk_chain(a.file, HeaderStep::fixed_size, visit, a.start);
}

std::string prefix_words(const OpenedArchive& a) {
  return "the archive begins at byte " + std::to_string(a.start) + "; the " +
         count_of(a.start, "byte", "bytes") + " before it " + (a.start == 1 ? "is" : "are") +
         " not part of it";
}

std::optional<std::string> output_prefix(const std::string& to) {
  if (to.empty()) return std::string();
  std::string prefix = platform::to_host_separators(to);
  platform::make_dirs(prefix);
  platform::IoFailure failed = platform::take_io_failure();
  if (failed.result == 0) {
    // A directory that exists may still refuse entry, so it is entered once as a test and then
    // left for the one held. The result of going back is dropped so that it isn't taken for a
    // failure of later work.
    const std::string hold = platform::get_dir();
    platform::change_dir(prefix);
    failed = platform::take_io_failure();
    platform::change_dir(hold);
    (void)platform::take_io_result();
  }
  if (failed.result != 0) {
    platform::notice(shown_path(to) + ": no output directory: " + platform::reason_of(failed));
    return std::nullopt;
  }
  // "out" becomes "out/" and "out/" stays as it is, so a name can be appended directly.
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

std::string count_of(std::int64_t n, std::string_view one, std::string_view several) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : several);
}

bool name_is_taken(const std::string& path) {
  // The link is asked about separately, since one that leads nowhere has no file for same_file to
  // find.
  return platform::is_symlink(path) || platform::same_file(path, path);
}

std::string tool_failure_words(const Failure& f) {
  return shown_path(f.path) + ": " + failure_reason(f);
}

void write_plain_line(std::string_view line) {
  platform::write_plain(std::string(line) + "\n");
}

std::string shown_name(const FILEHEADER& FILEHDR) {
  return platform::escaped_name(field_string(FILEHDR.FILENAME), platform::NameBytes::dos);
}

std::string shown_path(std::string_view path) {
  return platform::escaped_name(path, platform::NameBytes::host);
}

}  // namespace vyko
