#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/extract/entry.h"
#include "commands/shared/entry/failure.h"
#include "commands/shared/entry/output_file.h"
#include "commands/shared/entry/restore_data.h"
#include "commands/shared/entry/verdict.h"
#include "commands/shared/entry_name.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

void write_entry_start(std::string_view verb, const std::string& FILENAME,
                       const std::string& output_dir) {
  platform::write_text(verb);
  platform::write_padded(platform::console_text(FILENAME), 12);
  platform::write_text(" --> " + output_dir + "  ");
}

}  // namespace

bool restore_entry(const FILEHEADER& FILEHDR, std::int64_t CURLOC, const std::string& output_dir,
                   Verdict header, std::int64_t archive_size, const RestoredAhead* made,
                   OutputFile& out) {
  const std::string FILENAME = field_string(FILEHDR.FILENAME);
  const bool small = restores_in_a_moment(FILEHDR);
  std::optional<platform::HeldLine> one_write;  // the line of a small entry in one write
  if (small) one_write.emplace();
  if (!out.begun()) {  // else entry_is_wanted began it on a free name
    const std::string path = output_dir + output_host_name(FILEHDR.FILENAME).value_or(FILENAME);
    if (!out.begin(path, small)) end_with_dos_report(pending_failure(FailedSide::output, path));
  }
  STARTTIME = TIMESTAMP();

  write_entry_start(FILEHDR.COMPRESSTYPE == COMPRESSED ? "UnLZW13ing: " : "UnStoring : ", FILENAME,
                    output_dir);
  const RestoredData done = made != nullptr
                                ? restore_held(made->bytes, made->record, made->outcome, out.sink())
                                : restore_data(INF, FILEHDR, CURLOC, out.sink());
  if (done.failure) {
    out.discard();  // the old file, if one stood there, stays as it was
    end_with_dos_report(*done.failure);
  }
  RETURNR = done.record;
  // What --test checks, d and r check: the size and the CRC, of stored entries too. A
  // mismatch is the DOS program's CRC error on standard output, and what is wrong is said
  // on standard error. A stream that ends before its stored size restored whole bytes:
  // the file is placed as sound, and standard error says what the stored size hides.
  const Verdict verdict = data_verdict(FILEHDR, header, done.seen);
  const bool sound = verdict == Verdict::sound;
  const bool whole = data_whole(verdict);
  if (!whole) platform::write_line("\aCRC ERROR\a - File left in place but is corrupted");
  const FinishResult finished = out.finish(FILEHDR, whole, DamagedData::keep_marked);
  if (finished.failure) end_with_dos_report(*finished.failure);
  if (!sound) {
    platform::notice(printable(out.path()) + ": " +
                     verdict_words(verdict, FILEHDR, CURLOC, archive_size, done.seen) +
                     damaged_outcome_words(finished.what));
  }
  ++FILECOUNT;

  platform::write_text(" ");
  write_elapsed_seconds(STARTTIME);
  platform::write_text(" seconds");
  platform::end_line();
  return sound;
}

}  // namespace vyko
