#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/extract/entry.h"
#include "commands/shared/chain_walk.h"
#include "commands/shared/entry_data.h"
#include "commands/shared/entry_name.h"
#include "commands/shared/header_walk.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "engine/engine.h"
#include "platform/files/attributes.h"
#include "platform/files/file_times.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// An entry of at most this many bytes, stored and restored, is over in a moment: its report
// line may go out whole at its end. A larger one shows its line before the work starts.
inline constexpr std::int32_t kMomentaryEntry = 128 * 1024;

bool is_momentary(const FILEHEADER& FILEHDR) {
  return FILEHDR.ORIGFILESIZE >= 0 && FILEHDR.ORIGFILESIZE <= kMomentaryEntry &&
         FILEHDR.COMPFILESIZE >= 0 && FILEHDR.COMPFILESIZE <= kMomentaryEntry;
}

void write_entry_start(std::string_view verb, const std::string& FILENAME,
                       const std::string& OUTFILE) {
  platform::write_text(verb);
  platform::write_padded(platform::console_text(FILENAME), 12);
  platform::write_text(" --> " + OUTFILE + "  ");
}

// Restores the entry's data; false after a CRC error of a compressed entry, which the file
// is kept and counted with, under the time stamp 0 (a stored entry has no CRC check).
bool restore_entry_data(const FILEHEADER& FILEHDR, std::int64_t CURLOC, const RestoredAhead* made) {
  // The engine takes a 32-bit offset; data beyond it cannot belong to a sound archive.
  if (FILEHDR.COMPRESSTYPE == COMPRESSED && CURLOC + std::int64_t{kHeaderBytes} > INT32_MAX) {
    end_corrupted_archive();
  }
  RestoredData done;
  if (made != nullptr) {
    done.R = write_restored(platform::file_handle(OUTF), made->bytes, made->record, &RETURNR);
    done.crc = RETURNR.FILECRC;
  } else {
    done = restore_data(INF, OUTF, FILEHDR, CURLOC);
  }
  if (FILEHDR.COMPRESSTYPE != COMPRESSED) return true;
  if (done.R != kEngineOk) end_engine_failure(done.R, engine_failure_of(INF, OUTF));
  if (done.crc != FILEHDR.FILECRC) {
    platform::write_line("\aCRC ERROR\a - File left in place but is corrupted");
    return false;
  }
  return true;
}

}  // namespace

bool restore_entry(const FILEHEADER& FILEHDR, std::int64_t CURLOC, const std::string& OUTFILE,
                   std::int64_t archive_size, const RestoredAhead* made) {
  const std::string FILENAME = field_string(FILEHDR.FILENAME);
  std::optional<platform::HeldLine> one_write;  // the line of a small entry in one write
  if (is_momentary(FILEHDR)) one_write.emplace();
  if (platform::file_handle(OUTF) < 0) {  // else entry_is_wanted made it, as create_file does
    platform::assign_file(OUTF, OUTFILE + output_host_name(FILEHDR.FILENAME).value_or(FILENAME));
    platform::create_file(OUTF, true);
    CHECKIO(OUTF);
  }
  STARTTIME = TIMESTAMP();

  const std::int64_t data_pos = CURLOC + static_cast<std::int64_t>(kHeaderBytes);
  const bool compressed = FILEHDR.COMPRESSTYPE == COMPRESSED;
  write_entry_start(compressed ? "UnLZW13ing: " : "UnStoring : ", FILENAME, OUTFILE);
  const bool crc_matches = restore_entry_data(FILEHDR, CURLOC, made);
  const std::int32_t stamp = crc_matches ? FILEHDR.FILEDATE : 0;

  // The time stamp through the open file, the attributes by name once it is closed.
  platform::set_file_time(OUTF, static_cast<std::uint32_t>(stamp));
  CHECKIO(OUTF);
  platform::close_file(OUTF);
  CHECKIO(OUTF);
  platform::set_attributes(OUTF, FILEHDR.FILEATTR);
  CHECKIO(OUTF);
  ++FILECOUNT;

  platform::write_text(" ");
  write_elapsed_seconds(STARTTIME);
  platform::write_text(" seconds");
  platform::end_line();
  // The data a stored entry copies, or the stream a compressed one decodes, must all be in
  // the archive; a file restored from less is kept as it is, but it is not whole.
  const std::int64_t data_bytes = compressed ? FILEHDR.COMPFILESIZE : FILEHDR.ORIGFILESIZE;
  const bool cut = report_cut_entry(FILEHDR, data_pos, data_bytes, archive_size);
  return crc_matches && !cut;
}

}  // namespace vyko
