#pragma once
#include <cstdint>
#include <string>

#include "platform/files/files.h"

// What the add command undoes when the program ends while a new entry is incomplete
// (an I/O error, a full disk, an engine failure, a break request): the archive open in
// OUTF is cut back to where the entry's header began, or removed when this call created
// it (or it holds no complete entry), since a 0-byte archive would make every later
// command fail. A new archive that has no name yet is only closed, and is gone. The archive
// then holds exactly the entries that were complete before. The cut goes through OUTF's
// descriptor, never by name, and never makes the file longer; a removal goes by name only
// while the name still leads to the file made.
namespace vyko {

struct PendingEntry {
  bool armed = false;        // an early end must undo something
  bool created = false;      // this call created the archive: remove it
  bool unnamed = false;      // OUTF is a new archive that has no name yet: close it
  std::string host_path;     // the archive's host path, for the removal
  std::int64_t hdrseek = 0;  // where the new entry's header begins
};

/// Arms removal of the archive OUTF that this call has just created, or that holds no
/// complete entry (also on a break).
void arm_new_archive(PendingEntry& p);
/// Arms cutting the existing archive OUTF back to `hdrseek` (also on a break).
void arm_cut_back(PendingEntry& p, std::int64_t hdrseek);
/// The entry is complete (or nothing was written): forgets what was armed.
void disarm(PendingEntry& p);
/// Cuts back or removes the archive as armed (closes an unnamed one), then disarms. Leaves
/// no I/O result pending and never ends the program.
void undo_pending_entry(PendingEntry& p);

}  // namespace vyko
