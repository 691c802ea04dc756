#include <string>

#include "commands/extract/answer.h"
#include "commands/extract/entry.h"
#include "commands/shared/entry/output_file.h"
#include "commands/shared/entry/verdict.h"
#include "commands/shared/entry_name.h"
#include "commands/shared/header_walk.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// An existing output name: a symbolic link (never opened, since it is to be replaced
// rather than followed), or a file that opens for reading and writing.
bool output_exists(const std::string& path) {
  platform::assign_file(OUTF, path);
  if (platform::is_symlink(path)) return true;
  platform::open_existing(OUTF, platform::kFileModeReadWrite);
  if (platform::take_io_result() != 0) return false;
  platform::close_file(OUTF);
  CHECKIO(OUTF);
  return true;
}

}  // namespace

bool entry_is_skipped(const FILEHEADER& FILEHDR, const HeaderVerdict& header) {
  const std::string name = platform::console_text(field_string(FILEHDR.FILENAME));
  if (header.verdict == Verdict::unknown_header_type) {
    platform::end_line();
    platform::write_line(std::string("\aUnidentified Header Type.  File was compressed with a ") +
                         " newer version. Skipping");
    platform::end_line();
    return true;
  }
  if (header.newer_release) {
    const bool yes = ask_yes("\aFile: " + name + " Compressed with version: " +
                             std::to_string(FILEHDR.RELEASELEVEL) + ". Decompress it? ");
    if (!yes) platform::write_text("Ignored ");
    platform::end_line();
    if (!yes) return true;
  }
  if (header.verdict == Verdict::unknown_method) {
    platform::write_line("\aFile: " + name + " Compressed with Type: " +
                         std::to_string(FILEHDR.COMPRESSTYPE) + ". Unrecognized. Skipping ");
    return true;
  }
  // The engine takes 32-bit offsets, as the DOS program's positions were: data beyond them
  // cannot belong to a sound archive.
  if (header.verdict == Verdict::beyond_offsets) end_corrupted_archive();
  return false;
}

bool entry_is_wanted(const FILEHEADER& FILEHDR, const std::string& output_dir, bool overwrite,
                     OutputFile& out) {
  const std::string FILENAME = platform::console_text(field_string(FILEHDR.FILENAME));
  const std::optional<std::string> host = output_host_name(FILEHDR.FILENAME);
  if (!host) {
    platform::write_line("\aFile: \"" + FILENAME + "\" is not a plain file name. Skipped");
    return false;
  }
  const std::string path = output_dir + *host;
  // The usual case, a name not taken: neither a link nor the archive nor an output file.
  // The output file is begun at once (restore_entry finds it so).
  if (out.begin_if_free(path, restores_in_a_moment(FILEHDR))) return true;
  // Restoring over the archive being read would destroy the entries still to come. (A
  // symbolic link of that name is harmless: it is replaced, not followed.)
  if (!platform::is_symlink(path) && platform::same_file(path, INF.path)) {
    platform::write_line("\aFile: \"" + FILENAME + "\" is the archive being read. Skipped");
    return false;
  }
  if (!output_exists(path)) return true;
  if (overwrite) {
    platform::write_text("OverWriting & ");
    return true;
  }
  const bool yes = ask_yes("\aOutput file: " + output_dir + FILENAME + " Exists.  Overwrite? ");
  if (!yes) platform::write_text("Bypassed");
  platform::end_line();
  return yes;
}

}  // namespace vyko
