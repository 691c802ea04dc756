#include "commands/add/archive.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "commands/add/size_limit.h"
#include "commands/shared/archive_open.h"
#include "commands/shared/copy_data.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/break_signal.h"
#include "platform/io_result.h"
#include "platform/text_output.h"

namespace vyko {
namespace {

// Tries at making a new archive while other processes make and remove files of its name.
inline constexpr int kCreateTries = 3;

[[noreturn]] void end_damaged(const std::string& path, const std::string& what) {
  end_with_message("\aOutput file: " + path + " is damaged: " + what + "; nothing was added", 1);
}

// Walks the chain of headers of the archive open in `f` once, one read per entry. A whole
// chain ends at the end of the file. An unfinished entry an add left behind when it was
// killed outright (the placeholder of zero bytes, or a header cut off at the end) is noted
// in the session, to be cut away before the next entry. Anything else is damage.
void walk_chain(platform::FileVar& f, const std::string& path, AddSession& session) {
  const std::int64_t size = platform::file_size(f);
  CHECKIO(f);
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  std::int64_t pos = 0;
  for (;;) {
    platform::seek_file(f, pos);
    CHECKIO(f);
    std::size_t got = 0;
    platform::block_read(f, bytes.data(), bytes.size(), &got);
    CHECKIO(f);
    if (got == 0) return;
    if (got < kHeaderBytes ||
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
      session.unfinished_at = pos;
      return;
    }
    const FILEHEADER h = decode_header(bytes.data());
    const std::string at = " at byte " + std::to_string(pos);
    if (!has_valid_signature(h)) end_damaged(path, "no entry header" + at);
    const std::optional<std::int64_t> next =
        next_header_position(pos, kHeaderBytes, h.COMPFILESIZE);
    if (!next || *next > size) end_damaged(path, "the entry" + at + " runs past its end");
    pos = *next;
  }
}

// Makes a new archive for OUTF (bound to COUTPUTFILE, whose name no file has): one without
// a name where the file system has such files, else the named file at once, with its
// removal on a break registered in the same step. False when a file of that name appeared
// meanwhile. CHECKIO ends the program on a failure.
bool make_archive(const std::string& COUTPUTFILE, AddSession& session, PendingEntry& pending,
                  bool may_be_unnamed) {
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
  session.chain_checked = true;
  return true;
}

// Opens or makes the archive into OUTF; holds its lock in the session from the first time.
std::uint16_t open_or_make(const std::string& COUTPUTFILE, AddSession& session,
                           PendingEntry& pending, bool may_be_unnamed) {
  const bool locked = platform::file_handle(session.lock) >= 0;
  for (int tries = 1;; ++tries) {
    std::uint16_t open_result = 0;
    const ArchiveOpen state = open_archive(
        OUTF, COUTPUTFILE, locked ? platform::LockMode::none : platform::LockMode::exclusive,
        &open_result);
    if (state == ArchiveOpen::not_an_archive) return kNotAnArchive;
    if (state == ArchiveOpen::absent) {
      // Only a name no file has gets a new archive: a file that is there but cannot be
      // opened (read-only, a failing disk) is reported, never emptied.
      if (open_result != platform::kDosFileNotFound) {
        platform::set_io_result(open_result);
        CHECKIO(OUTF);
      }
      if (tries == kCreateTries) {
        platform::set_io_result(platform::kDosAccessDenied);  // it keeps coming and going
        CHECKIO(OUTF);
      }
      if (!make_archive(COUTPUTFILE, session, pending, may_be_unnamed)) continue;
    } else if (!session.chain_checked) {
      walk_chain(OUTF, COUTPUTFILE, session);
      session.chain_checked = true;
    }
    if (!locked) {
      platform::duplicate_file(session.lock, OUTF);
      CHECKIO(session.lock);
    }
    return 0;
  }
}

}  // namespace

AddSession::~AddSession() {
  platform::close_quietly(lock);
}

std::uint16_t open_archive_for_add(const std::string& COUTPUTFILE, AddSession& session,
                                   PendingEntry& pending) {
  return open_or_make(COUTPUTFILE, session, pending, true);
}

std::int64_t reserve_entry(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                           std::int64_t data_size, AddSession& session, PendingEntry& pending) {
  // The cut and what undoes the new entry happen as one step: a break in between could
  // leave an archive of 0 bytes.
  const platform::BreakHold hold;
  if (session.unfinished_at >= 0) {
    const std::int64_t size = platform::file_size(OUTF);
    platform::seek_file(OUTF, session.unfinished_at);
    platform::truncate_here(OUTF);
    CHECKIO(OUTF);
    platform::write_notice("vyko: " + COUTPUTFILE + ": cut away " +
                           std::to_string(size - session.unfinished_at) +
                           " bytes of an unfinished entry at its end (an add that was stopped)");
    session.unfinished_at = -1;
  }
  const std::int64_t HDRSEEK = platform::file_size(OUTF);
  if (platform::io_result_pending()) return HDRSEEK;
  if (entry_passes_limit(HDRSEEK, data_size)) {
    undo_pending_entry(pending);
    end_with_message(too_large_for_entry(data_size) ? too_large_message(CINPUTFILE)
                                                    : archive_full_message(CINPUTFILE),
                     1);
  }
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

void publish_archive(const std::string& COUTPUTFILE, const std::string& CINPUTFILE,
                     AddSession& session, PendingEntry& pending) {
  if (!pending.unnamed) return;
  if (platform::name_file(OUTF) == platform::Naming::named) {
    pending.unnamed = false;
    return;
  }
  // The entry, made whole in the unnamed file, goes to the end of the archive of that name.
  platform::FileVar made;
  std::swap(made, OUTF);
  pending.unnamed = false;
  platform::close_quietly(session.lock);
  session.chain_checked = false;
  const std::int64_t bytes = platform::file_size(made);
  CHECKIO(made);
  if (open_or_make(COUTPUTFILE, session, pending, false) == kNotAnArchive) {
    end_not_an_archive(COUTPUTFILE);
  }
  const std::int64_t data_size = bytes - static_cast<std::int64_t>(kHeaderBytes);
  const std::int64_t HDRSEEK = reserve_entry(COUTPUTFILE, CINPUTFILE, data_size, session, pending);
  platform::seek_file(OUTF, HDRSEEK);
  CHECKIO(OUTF);
  platform::seek_file(made, 0);
  CHECKIO(made);
  copy_data(made, OUTF, bytes);
  platform::close_quietly(made);
}

}  // namespace vyko
