#include "commands/add/entry_undo.h"

#include "commands/shared/program_state.h"
#include "platform/break_signal.h"
#include "platform/files.h"
#include "platform/io_result.h"

namespace vyko {
namespace {

void release_hold(PendingEntry& p) {
  platform::close_quietly(p.hold);
}

}  // namespace

void arm_new_archive(PendingEntry& p) {
  p.armed = true;
  p.created = true;
  p.hdrseek = 0;
  p.host_path = platform::resolve_existing(OUTF.path);
  platform::set_break_unlink(p.host_path);
}

void arm_cut_back(PendingEntry& p, std::int64_t hdrseek) {
  p.armed = true;
  p.created = false;
  p.hdrseek = hdrseek;
  platform::set_break_truncate(platform::file_handle(OUTF), hdrseek);
}

void hold_for_reopen(PendingEntry& p) {
  // A removal goes by name and needs nothing; a cut goes through a descriptor.
  if (!p.armed || p.created || platform::io_result_pending()) return;
  platform::duplicate_file(p.hold, OUTF);
  if (platform::take_io_result() == 0)
    platform::set_break_truncate(platform::file_handle(p.hold), p.hdrseek);
}

void rearm_after_reopen(PendingEntry& p) {
  if (p.armed && !p.created && platform::file_handle(OUTF) >= 0)
    platform::set_break_truncate(platform::file_handle(OUTF), p.hdrseek);
  release_hold(p);
}

void disarm(PendingEntry& p) {
  if (p.armed) platform::clear_break_cleanup();
  p.armed = false;
  release_hold(p);
}

void undo_pending_entry(PendingEntry& p) {
  if (p.unnamed) {
    p.unnamed = false;
    (void)platform::take_io_result();
    platform::close_quietly(OUTF);
  }
  if (!p.armed) return;
  // The program is ending: whatever error is pending has been reported or does not
  // matter any more, and the file operations below must not be held back by it.
  (void)platform::take_io_result();
  if (p.created) {
    if (platform::file_handle(OUTF) >= 0) platform::close_file(OUTF);
    (void)platform::remove_file(p.host_path);
  } else {
    if (platform::file_handle(OUTF) < 0) platform::open_existing(OUTF);
    platform::seek_file(OUTF, p.hdrseek);
    platform::truncate_here(OUTF);
    platform::close_file(OUTF);
  }
  (void)platform::take_io_result();
  disarm(p);
}

}  // namespace vyko
