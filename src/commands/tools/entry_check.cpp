/*
 * Judges one entry in stages, header, data and then name, and returns at the first problem, so
 * data is decoded only behind a sound header of the expected size.
 */
#include "commands/tools/entry_check.h"

#include "commands/shared/entry/failure.h"
#include "commands/shared/entry/restore_data.h"
#include "commands/shared/entry/sinks.h"
#include "commands/shared/entry_name.h"

namespace vyko {

EntryCheck check_entry(platform::FileVar& archive, const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                       std::int64_t archive_size) {
  const auto judged = [&](Verdict v, const DataSeen& seen = {}) {
    return EntryCheck{v == Verdict::sound, v,
                      verdict_words(v, FILEHDR, CURLOC, archive_size, seen)};
  };
  const HeaderVerdict header = check_header(FILEHDR, CURLOC, archive_size);
  if (header.verdict != Verdict::sound) return judged(header.verdict);
  if (header.odd_header_size) return judged(Verdict::odd_header_size);
  CheckSink nowhere;
  const RestoredData done = restore_data(archive, FILEHDR, CURLOC, nowhere);
  // A restore that did not finish is reported with its own failure reason and never reaches
  // data_verdict.
  if (done.failure) {
    return {false, Verdict::read_failure, "read error (" + failure_reason(*done.failure) + ")"};
  }
  const Verdict verdict = data_verdict(FILEHDR, header.verdict, done.seen);
  // The name counts only once the data is sound: an entry with both faults gets the data verdict.
  if (verdict == Verdict::sound && !is_bare_file_name(FILEHDR.FILENAME)) {
    return judged(Verdict::unsafe_name);
  }
  return judged(verdict, done.seen);
}

}  // namespace vyko
