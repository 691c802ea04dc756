#include "commands/tools/entry_check.h"

#include "commands/shared/entry/failure.h"
#include "commands/shared/entry/restore_data.h"
#include "commands/shared/entry/sinks.h"
#include "commands/shared/entry/verdict.h"

namespace vyko {

EntryCheck check_entry(platform::FileVar& archive, const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                       std::int64_t archive_size) {
  const HeaderVerdict header = check_header(FILEHDR, CURLOC, archive_size);
  if (header.verdict != Verdict::sound) {
    return {false, verdict_words(header.verdict, FILEHDR, CURLOC, archive_size)};
  }
  if (header.odd_header_size) return {false, odd_header_size_words(FILEHDR)};
  CheckSink nowhere;
  const RestoredData done = restore_data(archive, FILEHDR, CURLOC, nowhere);
  if (done.failure) return {false, "read error (" + failure_reason(*done.failure) + ")"};
  const Verdict verdict = data_verdict(FILEHDR, header.verdict, done.seen);
  return {verdict == Verdict::sound,
          verdict_words(verdict, FILEHDR, CURLOC, archive_size, done.seen)};
}

}  // namespace vyko
