#include "commands/add/archive.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "archive/file_header.h"
#include "commands/add/append_point.h"
#include "commands/add/placeholder.h"
#include "commands/add/size_limit.h"
#include "commands/shared/archive_open.h"
#include "commands/shared/copy_data.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/io_result.h"
#include "platform/process/break_signal.h"
#include "platform/process/exit.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// Tries at making a new archive while other processes make and remove files of its name.
inline constexpr int kCreateTries = 3;
// How far before an entry its hole check begins: more than a file system's block.
inline constexpr std::int64_t kHoleLookBack = 64 * 1024;

[[noreturn]] void end_damaged(const std::string& path, const AppendPoint& walked) {
  platform::notice("to get the entries out of " + path + ": vyko --salvage " + path +
                   " (or restore them with vyko r)");
  end_with_message(
      "\aOutput file: " + path + " is damaged: " + walked.damage + "; nothing was added", 1);
}

// What check_unchanged looks at besides the archive's size, and when it looks.
struct Look {
  bool by_name = false;      // its name must still lead to it (an archive that has a name)
  bool after_entry = false;  // an entry's data was just written (its report line is open on
                             // standard output)
  bool hole_too = false;     // a hole too, as before a header is written over its
                             // placeholder, so that no header ever describes data another
                             // program cut away
};

// Cuts the file open in `f` at `pos`, whatever I/O result is pending (the program is
// ending); true when it is cut.
bool cut_at(platform::FileVar& f, std::int64_t pos) {
  (void)platform::take_io_result();
  platform::seek_file(f, pos);
  platform::truncate_here(f);
  return platform::take_io_result() == 0;
}

// The archive is still the file this run locked, `expected` bytes long, with no hole in
// what this run wrote (a cut by someone else that the run's later writes filled up again
// leaves one): otherwise another program renamed, replaced, removed, cut or wrote it, and
// the add stops without writing anything more. The entry in progress is undone through the
// descriptor when the file was only renamed; in a file changed by someone else it is not
// (its contents are no longer what the run wrote), but where the run's later writes filled
// a cut up again behind a hole, the file is cut back to that hole, so that what the run
// wrote after the cut does not stay behind it. The notice says which was done.
void check_unchanged(const std::string& path, const AddSession& session, std::int64_t expected,
                     PendingEntry& pending, Look look) {
  // Looked for once an entry's data is written (a cut between entries shows in the size).
  // A cut made while this entry was written, which its writes filled up again, leaves a
  // hole that reaches up to the entry or into it: so the look begins a little before the
  // entry (more than a block), not at the run's first entry, which would cost time in
  // proportion to all the run wrote.
  const std::int64_t from = std::max(session.written_from, session.size - kHoleLookBack);
  const bool look_for_hole = look.hole_too && session.written_from >= 0;
  // Before a header is written, the first hole from there on is the end of the file when
  // nothing was cut: one host call tells both (its size is looked at again once the header
  // is written).
  if (look_for_hole && !look.by_name && platform::hole_at_or_after(OUTF, from) == expected) return;
  // One status of the open file gives both the identity and the size.
  std::int64_t size = 0;
  const bool still = look.by_name ? platform::still_named(OUTF, true, &size) : true;
  if (!look.by_name) size = platform::file_size(OUTF);
  CHECKIO(OUTF);
  const std::int64_t hole = look_for_hole ? platform::hole_at_or_after(OUTF, from) : -1;
  const bool whole = size == expected && (hole < 0 || hole >= expected);
  if (still && whole) return;
  if (look.after_entry) platform::end_line();
  if (!whole) {
    disarm(pending);
    const std::string lead = path + ": another program changed the archive during the add (";
    if (size != expected) {
      platform::notice(lead + std::to_string(size) + " bytes where " + std::to_string(expected) +
                       " were written); it is left as it is, " + "and nothing more is added to it");
    } else {
      // Cut, and this run's later writes filled the file up again behind a hole: what lies
      // from the hole on is that hole and the run's own writes, which go.
      const bool cut = cut_at(OUTF, hole);
      platform::notice(lead + "a hole at byte " + std::to_string(hole) +
                       " in what this run wrote); " +
                       (cut ? "the file is cut back to " + std::to_string(hole) + " bytes"
                            : "the file could not be cut back to " + std::to_string(hole) +
                                  " bytes and is left as it is") +
                       ", and nothing more is added to it");
    }
  } else {
    platform::notice(path +
                     ": another program renamed, replaced or removed the archive during "
                     "the add; nothing more is added to it");
  }
  platform::end_program(1);
}

// Makes a new archive for OUTF (bound to COUTPUTFILE, whose name no file has): one without
// a name where the file system has such files, else the named file at once, with its
// removal on a break registered in the same step. False when a file of that name appeared
// meanwhile. CHECKIO ends the program on a failure.
bool make_archive(const std::string& COUTPUTFILE, PendingEntry& pending, bool may_be_unnamed) {
  platform::assign_file(OUTF, COUTPUTFILE);
  if (may_be_unnamed && platform::create_unnamed(OUTF)) {
    pending.unnamed = true;
  } else {
    CHECKIO(OUTF);  // a failure other than "no such files here"
    const platform::BreakHold hold;
    if (!platform::create_if_free(OUTF, COUTPUTFILE)) return false;
    arm_new_archive(pending);
  }
  // A file with no name yet cannot be found by anyone; its lock is in place when it gets one.
  platform::lock_file(OUTF, platform::LockMode::exclusive);
  return true;
}

// Opens or makes the archive into OUTF, locked for the rest of the run, and walks its chain.
std::uint16_t open_or_make(const std::string& COUTPUTFILE, AddSession& session,
                           PendingEntry& pending, bool may_be_unnamed) {
  for (int tries = 1;; ++tries) {
    platform::IoFailure open_failure;
    const ArchiveOpen state =
        open_archive(OUTF, COUTPUTFILE, platform::LockMode::exclusive, &open_failure);
    if (state == ArchiveOpen::not_an_archive) return kNotAnArchive;
    if (state == ArchiveOpen::absent) {
      // Only a name no file has gets a new archive: a file that is there but cannot be
      // opened (read-only, a failing disk) is reported, never emptied.
      if (open_failure.result != platform::kDosFileNotFound) {
        platform::set_io_failure(open_failure);
        CHECKIO(OUTF);
      }
      if (tries == kCreateTries) {
        platform::set_io_result(platform::kDosAccessDenied);  // it keeps coming and going
        CHECKIO(OUTF);
      }
      if (!make_archive(COUTPUTFILE, pending, may_be_unnamed)) continue;
      session.size = 0;
      session.unfinished_at = -1;
      session.written_from = -1;
    } else {
      const AppendPoint walked = find_append_point(OUTF);
      if (!walked.damage.empty()) end_damaged(COUTPUTFILE, walked);
      session.size = walked.size;
      session.unfinished_at = walked.unfinished_at;
      session.written_from = -1;
    }
    // Its identity, for telling the archive from the files added to it.
    const std::optional<platform::ContentIdentity> id = platform::content_identity(OUTF);
    session.dev = id ? id->dev : 0;
    session.ino = id ? id->ino : 0;
    session.open = true;
    return 0;
  }
}

// Closes a file when it goes out of scope, however the program ends.
struct ClosedAtEnd {
  platform::FileVar& f;
  ~ClosedAtEnd() { platform::close_quietly(f); }
};

// Copies the complete entry at the start of `made` to the end of the archive in OUTF the
// way every entry is appended: the placeholder first, then the data, the header last, so
// that a kill at any byte leaves only an unfinished entry for the next add to cut away.
// `check_data(end)` checks the data written before the header goes over the placeholder.
void copy_entry(platform::FileVar& made, std::int64_t bytes, std::int64_t HDRSEEK,
                const std::function<void(std::int64_t)>& check_data) {
  const std::array<std::uint8_t, kHeaderBytes> placeholder = placeholder_at(HDRSEEK);
  platform::seek_file(OUTF, HDRSEEK);
  platform::block_write(OUTF, placeholder.data(), placeholder.size());
  CHECKIO(OUTF);
  platform::seek_file(made, static_cast<std::int64_t>(kHeaderBytes));
  CHECKIO(made);
  copy_data(made, OUTF, bytes - static_cast<std::int64_t>(kHeaderBytes));
  check_data(HDRSEEK + bytes);
  std::array<std::uint8_t, kHeaderBytes> header{};
  platform::seek_file(made, 0);
  platform::block_read(made, header.data(), header.size());
  CHECKIO(made);
  platform::seek_file(OUTF, HDRSEEK);
  platform::block_write(OUTF, header.data(), header.size());
  CHECKIO(OUTF);
}

}  // namespace

AddSession::~AddSession() {
  if (open) platform::close_quietly(OUTF);
}

std::uint16_t open_archive_for_add(const std::string& COUTPUTFILE, AddSession& session,
                                   PendingEntry& pending) {
  if (session.open) return 0;  // checked before each entry is reserved
  return open_or_make(COUTPUTFILE, session, pending, true);
}

std::int64_t reserve_entry(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                           std::int64_t data_size, AddSession& session, PendingEntry& pending) {
  // The cut and what undoes the new entry happen as one step: a break in between could
  // leave an archive of 0 bytes.
  const platform::BreakHold hold;
  // The size as left, before anything is written (a cut between entries need not leave a
  // hole); the name is looked at once the entry is written, which undoes it when the
  // archive was renamed or replaced meanwhile.
  check_unchanged(COUTPUTFILE, session, session.size, pending, Look{});  // the size alone
  const bool cut = session.unfinished_at >= 0;
  const std::int64_t HDRSEEK = cut ? session.unfinished_at : session.size;
  // Refused before anything is cut: a refusal leaves the archive as it was.
  if (entry_passes_limit(HDRSEEK, data_size)) {
    undo_pending_entry(pending);
    end_with_message(too_large_for_entry(data_size) ? too_large_message(CINPUTFILE)
                                                    : archive_full_message(CINPUTFILE),
                     1);
  }
  if (cut) {
    const std::int64_t size = platform::file_size(OUTF);
    platform::seek_file(OUTF, HDRSEEK);
    platform::truncate_here(OUTF);
    CHECKIO(OUTF);
    platform::notice(COUTPUTFILE + ": cut away " + std::to_string(size - HDRSEEK) +
                     " bytes of an unfinished entry at its end (an add that was stopped)");
    session.unfinished_at = -1;
    session.size = HDRSEEK;
  }
  if (session.written_from < 0) session.written_from = HDRSEEK;
  if (!pending.created && !pending.unnamed) {
    // An archive that holds no complete entry goes, as a new one would.
    if (HDRSEEK == 0) {
      arm_new_archive(pending);
    } else {
      arm_cut_back(pending, HDRSEEK);
    }
  }
  return HDRSEEK;
}

void check_entry_data(const std::string& COUTPUTFILE, std::int64_t entry_end,
                      const AddSession& session, PendingEntry& pending) {
  check_unchanged(COUTPUTFILE, session, entry_end, pending,
                  {.after_entry = true, .hole_too = true});
}

void publish_archive(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                     std::int64_t entry_end, AddSession& session, PendingEntry& pending) {
  check_unchanged(COUTPUTFILE, session, entry_end, pending,
                  {.by_name = !pending.unnamed, .after_entry = true});
  session.size = entry_end;
  if (!pending.unnamed) return;
  // On the disk before anyone can find it under its name.
  platform::sync_file(OUTF);
  CHECKIO(OUTF);
  if (platform::name_file(OUTF) == platform::Naming::named) {
    pending.unnamed = false;
    CHECKIO(OUTF);  // the directory's sync
    return;
  }
  // The entry, made whole in the unnamed file, goes to the end of the archive of that name.
  platform::FileVar made;
  const ClosedAtEnd closed{made};
  std::swap(made, OUTF);
  pending.unnamed = false;
  session.open = false;
  const std::int64_t bytes = platform::file_size(made);
  CHECKIO(made);
  if (open_or_make(COUTPUTFILE, session, pending, false) == kNotAnArchive) {
    end_not_an_archive(COUTPUTFILE);
  }
  const std::int64_t data_size = bytes - static_cast<std::int64_t>(kHeaderBytes);
  const std::int64_t HDRSEEK = reserve_entry(COUTPUTFILE, CINPUTFILE, data_size, session, pending);
  CHECKIO(OUTF);
  copy_entry(made, bytes, HDRSEEK,
             [&](std::int64_t end) { check_entry_data(COUTPUTFILE, end, session, pending); });
  check_unchanged(COUTPUTFILE, session, HDRSEEK + bytes, pending,
                  {.by_name = true, .after_entry = true});
  session.size = HDRSEEK + bytes;
}

void finish_archive(AddSession& session) {
  if (!session.open) return;
  // The search's end (no more files) is no failure of these file operations.
  const std::uint16_t search = platform::dos_error();
  platform::set_dos_error(0);
  PendingEntry none;
  check_unchanged(OUTF.path, session, session.size, none, {.by_name = true});
  platform::sync_file(OUTF);
  CHECKIO(OUTF);
  session.open = false;
  platform::close_file(OUTF);
  CHECKIO(OUTF);
  platform::set_dos_error(search);
}

}  // namespace vyko
