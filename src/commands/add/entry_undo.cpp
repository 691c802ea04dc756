#include "commands/add/entry_undo.h"

#include "commands/shared/program_state.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/process/break_signal.h"

namespace vyko {

void arm_new_archive(PendingEntry& p) {
  p.armed = true;
  p.created = true;
  p.hdrseek = 0;
  p.host_path = platform::resolve_existing(OUTF.path);
  platform::set_break_unlink(p.host_path, platform::file_handle(OUTF));
}

void arm_cut_back(PendingEntry& p, std::int64_t hdrseek) {
  p.armed = true;
  p.created = false;
  p.hdrseek = hdrseek;
  platform::set_break_truncate(platform::file_handle(OUTF), hdrseek);
}

void disarm(PendingEntry& p) {
  if (p.armed) platform::clear_break_cleanup();
  p.armed = false;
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
    const bool ours = platform::still_named(OUTF);
    platform::close_quietly(OUTF);
    if (ours) (void)platform::remove_file(p.host_path);
  } else if (platform::file_size(OUTF) > p.hdrseek) {
    platform::seek_file(OUTF, p.hdrseek);
    platform::truncate_here(OUTF);
  }
  (void)platform::take_io_result();
  disarm(p);
}

}  // namespace vyko
