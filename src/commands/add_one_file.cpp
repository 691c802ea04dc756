// COMPRESSONEFILE: appends one file to the archive as one entry, compressed by the
// engine or stored unchanged, and prints the file's report line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "commands/add_ahead.h"
#include "commands/add_entry_undo.h"
#include "commands/add_size_limit.h"
#include "commands/process_compress.h"
#include "commands/program_state.h"
#include "console/console.h"
#include "engine/crc16.h"
#include "engine/engine.h"
#include "platform/attributes.h"
#include "platform/exit.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "platform/io_result.h"
#include "platform/text_output.h"

namespace vyko {
namespace {

inline constexpr std::uint16_t NOT_AN_ARCHIVE = 999;
inline constexpr std::size_t COPY_BLOCK = 40960;  // bytes per step of the plain copy
inline constexpr std::size_t PARAGRAPH = 16;      // the engine's table alignment
inline constexpr std::uint8_t ARC_MARK = 26;      // first byte of an ARC archive
inline constexpr std::uint8_t ZOO_MARK = 90;      // first byte of a ZOO archive ('Z')
inline constexpr int DISK_FULL_EXIT = 99;

// Step 2: opens the archive, creating it when it cannot be opened; an existing one must
// begin with the signature. Returns 0 or NOT_AN_ARCHIVE.
std::uint16_t open_archive(const std::string& COUTPUTFILE, PendingEntry& pending) {
  platform::assign_file(OUTF, COUTPUTFILE);
  platform::open_existing(OUTF, platform::FILEMODE_READWRITE);
  if (platform::take_io_result() != 0) {
    platform::create_file(OUTF);
    CHECKIO(OUTF);
    arm_new_archive(pending);
    return 0;
  }
  platform::block_read(OUTF, VYCHECK.data(), VYCHECK.size());
  CHECKIO(OUTF);
  if (VYCHECK != VALIDSIG) {
    platform::close_file(OUTF);
    (void)platform::take_io_result();
    return NOT_AN_ARCHIVE;
  }
  return 0;
}

// Step 6: a file named as another archiver's archive is stored only when its first byte
// confirms it; otherwise FORCECOPY is cleared and the file is compressed.
void confirm_forced_store() {
  std::uint8_t OTHERCHK = 0;
  platform::block_read(INF, &OTHERCHK, 1);
  CHECKIO(INF);
  platform::seek_file(INF, 0);
  CHECKIO(INF);
  if (OTHERCHK != ARC_MARK && OTHERCHK != ZOO_MARK) FORCECOPY = false;
}

// Step 7: the engine writes the stream behind the placeholder (or the stream a helper made
// of this very file ahead of time); a failure ends the program. Both files are closed and
// reopened afterwards, at position 0.
void compress_in_place(std::int64_t RESEEK, PendingEntry& pending) {
  // The table block: LZWH1 bytes from a 16-byte boundary. The engine sets up what it uses
  // of it on every call, so one block, cleared once, serves every file.
  static std::vector<std::uint8_t> HASHPTR(LZWH1 + PARAGRAPH - 1);
  const auto start = reinterpret_cast<std::uintptr_t>(HASHPTR.data());
  const std::size_t skip = (PARAGRAPH - start % PARAGRAPH) % PARAGRAPH;
  AddAhead* const ahead = AddAhead::current();
  const std::optional<MadeStream> made =
      ahead != nullptr ? ahead->take(platform::file_handle(INF)) : std::nullopt;
  const std::uint16_t R =
      made ? write_stream(platform::file_handle(OUTF), static_cast<std::int32_t>(RESEEK),
                         made->bytes.get(), made->record, &RETURNR)
           : COMPRESSFILE(platform::file_handle(INF), platform::file_handle(OUTF),
                          static_cast<std::int32_t>(RESEEK), &RETURNR, HASHPTR.data() + skip,
                          LZWBITS);
  if (R != kEngineOk) {
    end_with_message(
        "Error: " + std::to_string(R) + " returned from VYKO1213.OBJ - Program Terminated", 1);
  }
  hold_for_reopen(pending);
  platform::close_file(INF);
  CHECKIO(INF);
  platform::close_file(OUTF);
  CHECKIO(OUTF);
  platform::open_existing(INF, platform::FILEMODE_READ);
  CHECKIO(INF);
  platform::open_existing(OUTF, platform::FILEMODE_READWRITE);
  CHECKIO(OUTF);
  rearm_after_reopen(pending);
}

[[noreturn]] void disk_full() {
  constexpr std::string_view kLine = "\aDISK FULL???\a";
  platform::end_line();
  platform::write_line(kLine);
  platform::write_line(kLine);
  platform::end_line();
  platform::end_program(DISK_FULL_EXIT);
}

// Step 9: replaces whatever the engine wrote by a plain copy of the input. On a forced
// store the CRC is computed here, since the engine did not run. Returns the number of
// bytes copied, the entry's data size.
std::int64_t store_copy(std::int64_t RESEEK, bool forced) {
  CHECKIO(INF);
  platform::seek_file(INF, 0);
  CHECKIO(INF);
  platform::seek_file(OUTF, RESEEK);
  CHECKIO(OUTF);
  platform::truncate_here(OUTF);
  CHECKIO(OUTF);

  std::vector<std::uint8_t> COPYPTR(COPY_BLOCK);
  std::uint16_t crc = 0;
  std::int64_t copied = 0;
  while (!platform::at_eof(INF)) {
    std::size_t ACTUALR = 0;
    std::size_t ACTUALW = 0;
    platform::block_read(INF, COPYPTR.data(), COPY_BLOCK, &ACTUALR);
    CHECKIO(INF);
    if (forced) crc = crc16_update(crc, COPYPTR.data(), ACTUALR);
    platform::block_write(OUTF, COPYPTR.data(), ACTUALR, &ACTUALW);
    CHECKIO(OUTF);
    if (ACTUALW != ACTUALR) disk_full();
    copied += static_cast<std::int64_t>(ACTUALR);
    if (ACTUALR == 0) break;  // the file shrank under us: at its end all the same
  }
  CHECKIO(INF);  // the end test
  if (forced) RETURNR.FILECRC = crc;
  return copied;
}

// Step 10: the header of the finished entry. Gathers the input's size and time stamp,
// closes the input and reads its attributes by name.
FILEHEADER fill_header(const std::string& CINPUTFILE, const std::string& CDIR,
                       std::uint16_t CUSERINFO, std::uint8_t CMPTYPE) {
  FILEHEADER h;
  h.SIGNATURE = VALIDSIG;
  h.RELEASELEVEL = PGMRELLVL;
  h.HEADERTYPE = 1;
  h.HEADERSIZE = static_cast<std::uint16_t>(HEADER_BYTES);
  h.USERINFO = CUSERINFO;
  h.RESERVED1 = 0;
  h.RESERVED2 = 0;
  h.RESERVED3.fill(0);
  h.COMPRESSTYPE = CMPTYPE;
  set_blank_padded(h.FILENAME, CINPUTFILE);
  set_blank_padded(h.PATHNAME, CDIR);
  h.ORIGFILESIZE = static_cast<std::int32_t>(platform::file_size(INF));
  CHECKIO(INF);
  h.COMPFILESIZE = RETURNR.FILESIZE;
  h.FILECRC = RETURNR.FILECRC;
  std::uint32_t stamp = 0;
  platform::get_ftime(INF, stamp);
  CHECKIO(INF);
  h.FILEDATE = static_cast<std::int32_t>(stamp);
  platform::close_file(INF);
  CHECKIO(INF);
  std::uint16_t attr = 0;
  platform::get_fattr(INF, attr);
  CHECKIO(INF);
  h.FILEATTR = attr;
  return h;
}

// Step 12: completes the line begun before the data was written.
void finish_report_line(const FILEHEADER& h) {
  platform::write_number(h.COMPFILESIZE, 7);
  if (h.ORIGFILESIZE == 0) {
    platform::write_text("  ( 0%)");
  } else {
    platform::write_text("  (");
    write_ratio(100, h.COMPFILESIZE, h.ORIGFILESIZE);
    platform::write_text("%)");
  }
  platform::write_text(" ");
  write_elapsed_seconds(STARTTIME);
  platform::write_text(" seconds");
  platform::write_text("  CRC: ");
  write_crc(h.FILECRC);
  platform::end_line();
}

// Steps 3 to 13, with the archive open.
std::uint16_t add_entry(const std::string& CINPUTFILE, const std::string& COUTPUTFILE,
                        const std::string& CDIR, std::uint16_t CUSERINFO, PendingEntry& pending) {
  // 3. The input, read-only; a failure is the caller's to report.
  platform::assign_file(INF, CDIR + CINPUTFILE);
  platform::open_existing(INF, platform::FILEMODE_READ);
  const std::uint16_t R = platform::take_io_result();
  if (R != 0) {
    undo_pending_entry(pending);  // a new archive holds nothing: it goes again
    return R;
  }
  const std::int64_t insize = platform::file_size(INF);

  // 4. The placeholder header at the end of the archive.
  const std::int64_t HDRSEEK = platform::file_size(OUTF);
  if (!platform::io_result_pending()) {
    if (entry_passes_limit(HDRSEEK, insize)) {
      undo_pending_entry(pending);
      end_with_message(too_large_for_entry(insize) ? too_large_message(CINPUTFILE)
                                                   : archive_full_message(CINPUTFILE),
                       1);
    }
    if (!pending.created) arm_cut_back(pending, HDRSEEK);
  }
  platform::seek_file(OUTF, HDRSEEK);
  const std::array<std::uint8_t, HEADER_BYTES> FILEHDR{};
  platform::block_write(OUTF, FILEHDR.data(), FILEHDR.size());
  CHECKIO(OUTF);
  const std::int64_t RESEEK = HDRSEEK + static_cast<std::int64_t>(HEADER_BYTES);

  // 5. The progress text; the line stays open while the data is written.
  platform::write_padded(CINPUTFILE, 12);
  platform::write_text(",");
  platform::write_number(insize, 7);
  platform::write_text(" --> ");
  platform::write_text(COUTPUTFILE);
  platform::write_text(",");

  // 6-7. Compress, unless the file is confirmed as another archiver's archive.
  if (FORCECOPY) confirm_forced_store();
  const bool forced = FORCECOPY;
  if (!forced) compress_in_place(RESEEK, pending);

  // 8-9. The compressed stream stays unless it is longer than the file.
  std::uint8_t CMPTYPE = COMPRESSED;
  if (forced || platform::file_size(INF) < RETURNR.FILESIZE) {
    RETURNR.FILESIZE = static_cast<std::int32_t>(store_copy(RESEEK, forced));
    CMPTYPE = UNCOMPRESSED;
  }

  // 10-11. The finished header over the placeholder: from here the entry is complete.
  const FILEHEADER h = fill_header(CINPUTFILE, CDIR, CUSERINFO, CMPTYPE);
  platform::seek_file(OUTF, HDRSEEK);
  CHECKIO(OUTF);
  const auto bytes = encode_header(h);
  platform::block_write(OUTF, bytes.data(), bytes.size());
  CHECKIO(OUTF);
  disarm(pending);
  platform::close_file(OUTF);
  CHECKIO(OUTF);

  // 12. The report line.
  finish_report_line(h);
  return 0;
}

}  // namespace

std::uint16_t COMPRESSONEFILE(const std::string& CINPUTFILE, const std::string& COUTPUTFILE,
                              const std::string& CDIR, std::uint16_t CUSERINFO) {
  STARTTIME = TIMESTAMP();
  PendingEntry pending;
  const std::uint16_t rc = open_archive(COUTPUTFILE, pending);
  if (rc != 0) return rc;
  try {
    return add_entry(CINPUTFILE, COUTPUTFILE, CDIR, CUSERINFO, pending);
  } catch (const platform::ProgramExit&) {
    undo_pending_entry(pending);
    throw;
  }
}

}  // namespace vyko
