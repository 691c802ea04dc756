#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/file_header.h"
#include "commands/shared/chain_walk.h"
#include "commands/shared/entry/failure.h"
#include "platform/files/files.h"

// What the long-option commands share: opening an archive only to read it, the output
// directory, their plain output lines and notices.
namespace vyko {

/// An archive opened for reading.
struct OpenedArchive {
  std::string path;        // the name opened: as given, or with ".VY" added
  std::string shown;       // `path` as the tools' lines write it (shown_path)
  std::int64_t size = 0;   // its size in bytes
  std::int64_t start = 0;  // where its chain begins: 0, or the end of a prefix before it
  platform::FileVar file;  // open on it, at position 0, under a shared lock
};

/// Opens the archive named `given` for reading under a shared lock, at position 0: exactly
/// the name as given or, when no such file exists and it has no extension, with ".VY" added
/// (as the DOS commands add it, that name found in any case). With `need_signature`, a file
/// that does not begin with the signature is searched for an archive behind a prefix
/// (find_archive_start): when a chain begins within its first MiB, `start` is its offset and
/// a notice says so (the archive is then not sound as a whole: the command ends with exit
/// code 1); otherwise it is refused, with the hint that --salvage searches the whole file
/// when a signature stands anywhere in it. On failure nothing stays open and `problem` says
/// why ("not found", "not an archive ..."). Never ends the program.
std::optional<OpenedArchive> open_tool_archive(const std::string& given, bool need_signature,
                                               std::string& problem);

/// Walks the chain of `a` from its start (walk_chain, stepping 122 bytes as every reader
/// but the list does): the one walk of the tools.
ChainStop walk_archive(OpenedArchive& a, const HeaderVisitor& visit);

/// What the tools say of an archive behind a prefix: "the archive begins at byte 5000; the
/// 5000 bytes before it are not part of it".
std::string prefix_words(const OpenedArchive& a);

/// The output directory `to` as a prefix of the output names: "" for the current one, else
/// ending in '/'. One that is not there is made, with every missing directory above it (as
/// unzip -d and 7z -o do). Nothing, after a notice that says why ("not a directory",
/// "permission denied"), when it cannot be made or entered. Leaves the current directory.
std::optional<std::string> output_prefix(const std::string& to);

/// "1 entry", "2 entries": `n` and the word for one or for several.
std::string count_of(std::int64_t n, std::string_view one, std::string_view several);

/// True when something answers to `path`: a file, a directory or a symbolic link (which
/// need not lead anywhere).
bool name_is_taken(const std::string& path);

/// "PATH: REASON" of `f`, the path as shown_path writes it: what a tool's notice says of a
/// failure.
std::string tool_failure_words(const Failure& f);

/// Writes `line` and a line feed to standard output.
void write_plain_line(std::string_view line);

/// The stored name as the tools' lines and notices write it: escaped so that it reads
/// back exactly (platform::escaped_name: UTF-8 under a UTF-8 locale, "\n", "\\" and
/// octal escapes for the rest). Every name in a tool's line goes through this or shown_path.
std::string shown_name(const FILEHEADER& FILEHDR);
/// A host path (an archive, an output file, a name given on the command line) as the tools'
/// lines write it, escaped the same way.
std::string shown_path(std::string_view path);

}  // namespace vyko
