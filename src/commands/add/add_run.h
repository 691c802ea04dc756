#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/dir_search.h"
#include "platform/files/io_result.h"

// The files of one add, in the order they are added, and the path each of them takes: a
// search's hits (c) or files named one by one (--add), so that every rule of the add is
// written once. The archive itself is never added, a file too large for an entry gets its
// bell line, a file named as another archiver's archive is stored when it is one, and
// helper threads compress the next small files ahead.
namespace vyko {

class AddAhead;
struct AddSession;

/// A file of the run: what the search or the look-up found (its DOS name, host name, size,
/// device and inode), and its directory, ending in '/' (CDIR, which PATHNAME stores).
struct RunFile {
  const platform::SearchRec* hit = nullptr;
  const std::string* dir = nullptr;
};

/// Helpers that compress the small files of `files` ahead of the run, or none when there
/// is nothing for them (a single large file, VYKO_THREADS=0). Files named IGNORE are left
/// out. `files`, and what it points to, stay as they are while the helpers live.
std::unique_ptr<AddAhead> start_ahead(const std::vector<RunFile>& files, const std::string& IGNORE);

/// What became of one file of the run.
enum class FileAdded : std::uint8_t {
  added,        // one entry, its report line written, counted in FILECOUNT
  the_archive,  // the archive itself: skipped, nothing said
  too_large,    // no entry can describe it: its bell line written
  not_opened,   // the input could not be opened: nothing written, the archive as it was
};
struct FileOutcome {
  FileAdded what = FileAdded::added;
  platform::IoFailure open_failure{};  // not_opened: the failed open, with the host's reason
};

/// Adds file `i` of `files` to the archive OUTFILE (its full path) as one entry and counts
/// it, with the run's lock, chain check and streams made ahead in `session`. A file named
/// IGNORE (the archive's DOS name; empty for none) is skipped as the archive is, and so is
/// the archive file itself. An archive without the signature ends the program, as does
/// every failure but the input's open.
FileOutcome add_run_file(const std::vector<RunFile>& files, std::size_t i,
                         const std::string& OUTFILE, const std::string& IGNORE,
                         AddSession& session);

/// Why a search or a look-up leaves a file out, in the words of its notice.
std::string left_out_reason(const platform::LeftOut& file);
/// The notice of a file not added: "vyko: not added: PATH (REASON)", control bytes as '?'.
void write_not_added(const std::string& path, const std::string& reason);

/// The run's summary: "No files found to Compress" when FILECOUNT is 0, else the count line
/// between empty lines, with the seconds since BEGINTIME.
void write_add_summary(const std::string& OUTFILE);

}  // namespace vyko
