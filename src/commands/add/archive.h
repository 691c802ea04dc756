#pragma once
#include <cstdint>
#include <string>

#include "commands/add/entry_undo.h"
#include "platform/files.h"

// The archive of one add command. It is opened for each entry; the first time it is locked
// for the rest of the run (one writer at a time) and its chain of headers is walked, so
// that new entries go only where readers find them. A new archive is made without a name
// and named once its first entry is complete, so that no half-made archive is ever seen
// under its name, even after the program was killed outright.
namespace vyko {

class AddAhead;

/// What one run of the add command keeps from one file to the next.
struct AddSession {
  platform::FileVar lock;           // a duplicate of the archive's descriptor: its lock
  bool chain_checked = false;       // the chain was walked (once per run)
  std::int64_t unfinished_at = -1;  // where an unfinished entry begins (cut away before
                                    // the next entry), -1 for none
  AddAhead* ahead = nullptr;        // streams compressed ahead, or none

  AddSession() = default;
  AddSession(const AddSession&) = delete;
  AddSession& operator=(const AddSession&) = delete;
  ~AddSession();  // the lock ends with the run
};

/// Opens the archive COUTPUTFILE into OUTF for the next entry, or makes a new one when no
/// file has that name. The first time it is locked and its chain walked: a damaged chain
/// ends the program with exit code 1 and the archive unchanged. Returns 0, or
/// kNotAnArchive when the file does not begin with the signature. CHECKIO ends the
/// program on a failed operation.
std::uint16_t open_archive_for_add(const std::string& COUTPUTFILE, AddSession& session,
                                   PendingEntry& pending);

/// Where the next entry's header goes, with what undoes it armed: an unfinished entry the
/// walk found is cut away first (one notice on standard error), and the header goes at the
/// end of the archive. Leaves the size query's I/O result pending for the caller's CHECKIO.
/// Ends the program when the entry of `data_size` bytes at most would pass 2 GiB.
std::int64_t reserve_entry(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                           std::int64_t data_size, AddSession& session, PendingEntry& pending);

/// The entry in OUTF is complete: a new archive gets its name now. When another process
/// made one of that name meanwhile (or the file system gives no file a second name), the
/// entry is copied to the end of that archive under its lock, as an entry is appended.
void publish_archive(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                     AddSession& session, PendingEntry& pending);

}  // namespace vyko
