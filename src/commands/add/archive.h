#pragma once
#include <cstdint>
#include <string>

#include "commands/add/entry_undo.h"
#include "platform/files/files.h"

// The archive of one add command. It is opened (or made) and locked for the first entry
// and stays open in OUTF, locked, until the run ends: every read, write, cut and header
// write of the run goes to that one file through its descriptor. Its chain of headers is
// walked once, so that new entries go only where readers find them; before each entry and
// after it, the add makes sure that the name still leads to that file and that nobody else
// changed its size, and stops when either is not so. A new archive is made without a name
// and named once its first entry is complete, so that no half-made archive is ever seen
// under its name, even after the program was killed outright.
namespace vyko {

class AddAhead;

/// What one run of the add command keeps from one file to the next.
struct AddSession {
  bool open = false;                // OUTF is open on the run's archive, locked
  std::int64_t size = 0;            // the archive's size as this run last left it
  std::int64_t unfinished_at = -1;  // where an unfinished entry begins (cut away before
                                    // the next entry), -1 for none
  std::int64_t written_from = -1;   // where this run's first entry begins, -1 before it
  AddAhead* ahead = nullptr;        // streams compressed ahead, or none
  std::uint64_t dev = 0;            // the archive open in OUTF: device and inode
  std::uint64_t ino = 0;

  AddSession() = default;
  AddSession(const AddSession&) = delete;
  AddSession& operator=(const AddSession&) = delete;
  ~AddSession();  // closes OUTF when the run ended early: the lock ends with the run
};

/// Opens the archive COUTPUTFILE into OUTF for the first entry of the run, or makes a new
/// one when no file has that name; it is locked and its chain walked: a damaged chain ends
/// the program with exit code 1 and the archive unchanged. For a later entry the archive
/// is open already. Returns 0, or kNotAnArchive when the file does not begin with the
/// signature. CHECKIO ends the program on a failed operation.
std::uint16_t open_archive_for_add(const std::string& COUTPUTFILE, AddSession& session,
                                   PendingEntry& pending);

/// Where the next entry's header goes, with what undoes it armed: an unfinished entry the
/// walk found is cut away first (one notice on standard error), and the header goes at the
/// end of the archive. Ends the program with exit code 1, writing nothing, when the
/// archive is no longer the file locked as this run left it (a notice on standard error),
/// or when the entry of `data_size` bytes at most would pass 2 GiB.
std::int64_t reserve_entry(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                           std::int64_t data_size, AddSession& session, PendingEntry& pending);

/// The data of the entry in OUTF is written up to `entry_end`, its header not yet: checks
/// that the archive is that long with no hole in what this run wrote, so that no header is
/// written over data another program cut away (else ends the program with exit code 1: a
/// file of another size is left as it is, one with a hole is cut back to the hole, each said
/// on standard error). CHECKIO ends the program on a failed status.
void check_entry_data(const std::string& COUTPUTFILE, std::int64_t entry_end,
                      const AddSession& session, PendingEntry& pending);

/// The entry just written in OUTF ends at `entry_end`: checks that the archive is still the
/// file locked and of that size (else undoes the entry and ends the program with exit code
/// 1). A new archive is then synced and gets its name. When another process made one of
/// that name meanwhile (or the file system gives no file a second name), the entry is
/// copied to the end of that archive under its lock, as an entry is appended, and the run
/// goes on with that archive.
void publish_archive(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                     std::int64_t entry_end, AddSession& session, PendingEntry& pending);

/// The run is done: checks the archive as above, syncs it to the disk and closes it, so that
/// success is reported only for entries that are whole on the disk. CHECKIO ends the
/// program on a failure. Does nothing when no archive was opened.
void finish_archive(AddSession& session);

}  // namespace vyko
