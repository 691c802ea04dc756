#include "commands/tools/tool_archive.h"

#include "commands/shared/archive_open.h"
#include "commands/shared/program_state.h"
#include "platform/files/fd_io.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/process/break_signal.h"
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
  OpenedArchive a;
  a.path = given;
  platform::IoFailure r =
      open_locked(INF, a.path, platform::LockMode::shared, platform::kFileModeRead);
  if (r.result == platform::kDosFileNotFound &&
      platform::split_path(platform::to_host_separators(given), false).ext.empty()) {
    a.path = given + ".VY";
    const platform::IoFailure with_vy =
        open_locked(INF, a.path, platform::LockMode::shared, platform::kFileModeRead);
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
  a.size = platform::file_size(INF);
  ARRAY4 sig{};
  std::size_t got = 0;
  platform::block_read(INF, sig.data(), sig.size(), &got);
  platform::seek_file(INF, 0);
  if (const std::uint16_t e = platform::take_io_result(); e != 0) {
    platform::close_quietly(INF);
    problem = "cannot be read (DOS error " + std::to_string(e) + ")";
    return std::nullopt;
  }
  if (need_signature && (got != sig.size() || sig != VALIDSIG)) {
    platform::close_quietly(INF);
    problem = "not an archive (it does not begin with the signature VYvy)";
    return std::nullopt;
  }
  return a;
}

std::optional<std::string> output_prefix(const std::string& to) {
  if (to.empty()) return std::string();
  const std::string hold = platform::get_dir();
  std::string prefix = platform::to_host_separators(to);
  platform::change_dir(prefix);
  const std::uint16_t r = platform::take_io_result();
  platform::change_dir(hold);
  (void)platform::take_io_result();
  if (r != 0) return std::nullopt;
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

std::string count_of(std::int64_t n, std::string_view one, std::string_view several) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : several);
}

bool name_is_taken(const std::string& path) {
  return platform::is_symlink(path) || platform::same_file(path, path);
}

void arm_output_removal(const std::string& path) {
  platform::set_break_unlink(path, platform::file_handle(OUTF));
}

void remove_unfinished_output(const std::string& path) {
  platform::clear_break_cleanup();
  platform::close_quietly(OUTF);
  (void)platform::remove_file(path);
}

void keep_output() {
  platform::clear_break_cleanup();
}

std::string restore_failure(std::uint16_t e) {
  if (std::string full = platform::take_short_write_reason(); !full.empty()) return full;
  if (e != 0) return "DOS error " + std::to_string(e);
  return "a read or a write failed";
}

void write_plain_line(std::string_view line) {
  platform::write_text(line);
  platform::write_text("\n");
}

void write_tool_notice(std::string_view text) {
  platform::notice(text);
}

std::string shown_name(const FILEHEADER& FILEHDR) {
  return platform::console_text(field_string(FILEHDR.FILENAME));
}

std::string chain_damage(const ChainStop& stop, std::int64_t archive_size) {
  const std::string at = " at offset " + std::to_string(stop.at);
  switch (stop.what) {
    case ChainEnd::end_of_file:
      if (stop.at <= archive_size) return "";
      return "the data of the entry at offset " + std::to_string(stop.last) +
             " runs past the end of the archive (" + std::to_string(stop.at - archive_size) +
             " bytes missing)";
    case ChainEnd::cut_header:
      return "header cut off" + at + " (" + std::to_string(archive_size - stop.at) + " bytes left)";
    case ChainEnd::no_signature:
      return "no signature" + at;
    case ChainEnd::bad_step:
      return "entry sizes that lead nowhere" + at;
    case ChainEnd::read_error:
      return "read error" + at;
  }
  return "";
}

std::int64_t damage_offset(const ChainStop& stop, std::int64_t archive_size) {
  return stop.what == ChainEnd::end_of_file && stop.at > archive_size ? stop.last : stop.at;
}

}  // namespace vyko
