#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/file_header.h"
#include "commands/shared/chain_walk.h"

// What the long-option commands share: opening an archive only to read it, their plain
// output lines, and the words they use for an archive's damage.
namespace vyko {

/// An archive opened into INF for reading.
struct OpenedArchive {
  std::string path;       // the name opened: as given, or with ".VY" added
  std::int64_t size = 0;  // its size in bytes
};

/// Opens the archive named `given` into INF for reading under a shared lock, at position
/// 0: the name as given or, when no such file exists and it has no extension, with ".VY"
/// added (as the DOS commands add it). With `need_signature`, a file that does not begin
/// with the signature is refused. On failure INF is closed and `problem` says why ("not
/// found", "not an archive", ...). Never ends the program.
std::optional<OpenedArchive> open_tool_archive(const std::string& given, bool need_signature,
                                               std::string& problem);

/// The output directory `to` as a prefix of the output names: "" for the current one, else
/// ending in '/'; nothing when it cannot be made current. Leaves the current directory.
std::optional<std::string> output_prefix(const std::string& to);

/// "1 entry", "2 entries": `n` and the word for one or for several.
std::string count_of(std::int64_t n, std::string_view one, std::string_view several);

/// True when something answers to `path`: a file, a directory or a symbolic link (which
/// need not lead anywhere).
bool name_is_taken(const std::string& path);

/// From now on a break removes the file just created in OUTF at `path` (call it with break
/// requests held, so that none comes between the creation and this).
void arm_output_removal(const std::string& path);
/// The file in OUTF at `path` could not be finished: closed, removed, its removal on a
/// break forgotten.
void remove_unfinished_output(const std::string& path);
/// The file in OUTF is finished: a break no longer removes it.
void keep_output();
/// Why a restore with `quiet_failure` failed, with `e` the I/O result it left: a full disk
/// or the file-size limit when a write came back short, else the DOS error.
std::string restore_failure(std::uint16_t e);

/// Writes `line` and a line feed to standard output.
void write_plain_line(std::string_view line);
/// Writes "vyko: " + `text` as a line on standard error.
void write_tool_notice(std::string_view text);

/// The stored name as the console shows it (UTF-8 under a UTF-8 locale, controls as '?').
std::string shown_name(const FILEHEADER& FILEHDR);

/// What stopped a walk, in words ("no signature at offset 1234"); empty for a chain that
/// ends exactly at the end of the file.
std::string chain_damage(const ChainStop& stop, std::int64_t archive_size);
/// The offset chain_damage speaks of: the header where the walk stopped, or the entry whose
/// data runs past the end.
std::int64_t damage_offset(const ChainStop& stop, std::int64_t archive_size);

}  // namespace vyko
