/*
 * Takes a restored file from its beginning to its final name or its removal, keeping the removal
 * registered for a break in step with the file's state. Both begin calls go through `armed`, which
 * registers the removal, and finish or discard clears it. In finish, each step runs only while no
 * I/O result is pending, so the first failure skips the rest and the file is discarded.
 */
#include "commands/shared/entry/output_file.h"

#include "platform/files/attributes.h"
#include "platform/files/file_times.h"
#include "platform/files/io_result.h"
#include "platform/process/break_signal.h"

namespace vyko {
namespace {

inline constexpr std::int32_t kMomentaryEntry = 128 * 1024;

}  // namespace

// A negative size in either field fails the test, so a header with nonsense sizes is not treated
// as small.
bool restores_in_a_moment(const FILEHEADER& FILEHDR) {
  return FILEHDR.ORIGFILESIZE >= 0 && FILEHDR.ORIGFILESIZE <= kMomentaryEntry &&
         FILEHDR.COMPFILESIZE >= 0 && FILEHDR.COMPFILESIZE <= kMomentaryEntry;
}

std::string damaged_outcome_words(Finished what) {
  switch (what) {
    case Finished::kept_marked:
      return "; kept with the time stamp 0";
    case Finished::old_kept:
      return "; the damaged entry was not written over the file there";
    case Finished::removed:
      return "; removed";
    case Finished::placed:
      break;
  }
  return "";
}

bool OutputFile::armed(bool begun) {
  // A file without a removable name needs no registration, as there is nothing to unlink.
  if (begun && !file_.removable_name().empty()) {
    platform::set_break_unlink(file_.removable_name(), platform::file_handle(file_.file()));
  }
  return begun;
}

bool OutputFile::begin_if_free(const std::string& path, bool small) {
  // Made and registered as one step: a break in between is handled once it is registered.
  const platform::BreakHold hold;
  return armed(file_.begin_if_free(path, small));
}

bool OutputFile::begin(const std::string& path, bool small) {
  const platform::BreakHold hold;
  return armed(file_.begin(path, small));
}

void OutputFile::discard() {
  if (!file_.begun()) return;
  file_.discard();
  platform::clear_break_cleanup();
}

FinishResult OutputFile::finish(const FILEHEADER& FILEHDR, bool sound, DamagedData damaged) {
  FinishResult done;
  // Damaged data leaves here before the time stamp or the name is touched, so an old file is not
  // replaced by it.
  if (!sound && (damaged == DamagedData::remove || file_.replaces())) {
    done.what = file_.replaces() ? Finished::old_kept : Finished::removed;
    discard();
    return done;
  }
  platform::FileVar& f = file_.file();
  platform::set_file_time(f, static_cast<std::uint32_t>(sound ? FILEHDR.FILEDATE : 0));
  if (!platform::io_result_pending()) platform::set_attributes_of_open(f, FILEHDR.FILEATTR);
  if (!platform::io_result_pending()) {
    // Placed and its removal forgotten as one step: a break meanwhile leaves it placed.
    const platform::BreakHold hold;
    file_.place();
    platform::clear_break_cleanup();
  }
  if (platform::io_result_pending()) {
    // Taken before the discard, so that the failure returned is the one that stopped the finish.
    done.failure = pending_failure(FailedSide::output, f.path);
    discard();
    return done;
  }
  done.what = sound ? Finished::placed : Finished::kept_marked;
  return done;
}

}  // namespace vyko
