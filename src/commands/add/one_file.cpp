// COMPRESSONEFILE: appends one file to the archive as one entry, compressed by the
// engine or stored unchanged, and prints the file's report line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "commands/add/add.h"
#include "commands/add/ahead.h"
#include "commands/add/archive.h"
#include "commands/add/entry_undo.h"
#include "commands/add/placeholder.h"
#include "commands/add/size_limit.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "engine/crc16.h"
#include "engine/engine.h"
#include "platform/files/attributes.h"
#include "platform/files/file_times.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/process/exit.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

inline constexpr std::size_t kParagraph = 16;  // the engine's table alignment
inline constexpr std::uint8_t kArcMark = 26;   // first byte of an ARC archive
inline constexpr std::uint8_t kZooMark = 90;   // first byte of a ZOO archive ('Z')

// A file named as another archiver's archive is stored only when its first byte confirms
// it; otherwise FORCECOPY is cleared and the file is compressed.
void confirm_forced_store() {
  std::uint8_t OTHERCHK = 0;
  platform::block_read(INF, &OTHERCHK, 1);
  CHECKIO(INF);
  platform::seek_file(INF, 0);
  CHECKIO(INF);
  if (OTHERCHK != kArcMark && OTHERCHK != kZooMark) FORCECOPY = false;
}

// What the entry's data holds: the number of the input's bytes it stands for.
struct EntryData {
  std::int64_t bytes = 0;   // input bytes the data stands for
  bool must_store = false;  // the stream came out longer than the file: store it instead
};

// The engine writes the stream behind the placeholder, or the stream a helper made of the
// file ahead of time is written there; a failure ends the program. The engine stops as
// soon as the stream is longer than the file, which is then stored.
EntryData compress_in_place(std::int64_t RESEEK, std::int64_t insize,
                            const std::optional<MadeStream>& made) {
  // The table block the engine's interface asks for: LZWH1 bytes from a 16-byte boundary.
  // The engine keeps its tables in storage of its own and leaves the block untouched.
  static std::vector<std::uint8_t> HASHPTR(LZWH1 + kParagraph - 1);
  const auto start = reinterpret_cast<std::uintptr_t>(HASHPTR.data());
  const std::size_t skip = (kParagraph - start % kParagraph) % kParagraph;
  CompressOutcome outcome;
  std::uint16_t R = kEngineOk;
  if (made) {
    // All of the file's bytes (it did not change while read); the stream is written already.
    outcome = made->outcome;
    RETURNR = made->record;
  } else {
    R = compress_file_bounded(platform::file_handle(INF), platform::file_handle(OUTF),
                              static_cast<std::int32_t>(RESEEK), &RETURNR, HASHPTR.data() + skip,
                              LZWBITS, insize, &outcome, insize);
  }
  if (R != kEngineOk) end_engine_failure(R, engine_failure_of(INF, OUTF));
  // The input stays open for the checks and the header (a copy seeks back to its start);
  // so does the archive: it is the file this run locked, wherever its name leads now.
  return {outcome.bytes_read, outcome.cut_short || outcome.bytes_read < RETURNR.FILESIZE};
}

// Writes the placeholder and the stream made ahead behind it in one write. Where it stops
// short, a failure is reported as that of the placeholder's own write, or the engine writes
// the rest of the stream and reports a failure its way, as when it writes a stream.
void write_made_entry(const MadeStream& made, std::int64_t HDRSEEK) {
  const std::size_t total = made.lead + static_cast<std::size_t>(made.record.FILESIZE);
  std::size_t written = 0;
  platform::block_write_at(OUTF, made.bytes.get(), total, HDRSEEK, &written);
  if (written < made.lead) {
    if (platform::io_result_pending()) CHECKIO(OUTF);
    platform::set_io_result(platform::kIoShortWrite);
    CHECKIO(OUTF);
  }
  if (written == total) return;
  RETURNREC rest = made.record;
  rest.FILESIZE = static_cast<std::int32_t>(total - written);
  RETURNREC ignored;
  const std::uint16_t R =
      write_stream(platform::file_handle(OUTF),
                   static_cast<std::int32_t>(HDRSEEK + static_cast<std::int64_t>(written)),
                   made.bytes.get() + written, rest, &ignored);
  if (R != kEngineOk) end_engine_failure(R, engine_failure_of(OUTF, OUTF));
}

// Replaces whatever the engine wrote by a plain copy of the input, and takes the CRC of
// the bytes copied: the entry stands for exactly those. The copy stops where the archive
// would pass 2 GiB (a file that grows without end). Returns the number of bytes copied.
std::int64_t store_copy(std::int64_t RESEEK, const std::string& CINPUTFILE, PendingEntry& pending) {
  platform::seek_file(INF, 0);
  CHECKIO(INF);
  platform::seek_file(OUTF, RESEEK);
  CHECKIO(OUTF);
  platform::truncate_here(OUTF);
  CHECKIO(OUTF);

  std::vector<std::uint8_t> COPYPTR(kCopyBlock);
  std::uint16_t crc = 0;
  std::int64_t copied = 0;
  while (!platform::at_eof(INF)) {
    if (entry_passes_limit(RESEEK - static_cast<std::int64_t>(kHeaderBytes), copied + 1)) {
      undo_pending_entry(pending);
      end_with_message(archive_full_message(CINPUTFILE), 1);
    }
    std::size_t ACTUALR = 0;
    std::size_t ACTUALW = 0;
    platform::block_read(INF, COPYPTR.data(), kCopyBlock, &ACTUALR);
    CHECKIO(INF);
    crc = crc16_update(crc, COPYPTR.data(), ACTUALR);
    platform::block_write(OUTF, COPYPTR.data(), ACTUALR, &ACTUALW);
    CHECKIO(OUTF);
    if (ACTUALW != ACTUALR) end_disk_full(OUTF.path);
    copied += static_cast<std::int64_t>(ACTUALR);
    if (ACTUALR == 0) break;  // the file shrank under us: at its end all the same
  }
  CHECKIO(INF);  // the end test
  RETURNR.FILECRC = crc;
  return copied;
}

// The header of the finished entry, which stands for `bytes` bytes of the input. Takes the
// input's time stamp and attributes from `status` (the input's status just read, or a
// helper's) and `attributes`, when there are; else through the open file and by name. An
// input the command opened is closed.
FILEHEADER fill_header(const std::string& CINPUTFILE, const std::string& CDIR,
                       std::uint16_t CUSERINFO, std::uint8_t CMPTYPE, std::int64_t bytes,
                       const std::optional<platform::ContentIdentity>& status,
                       std::optional<std::uint16_t> attributes) {
  FILEHEADER h;
  h.SIGNATURE = VALIDSIG;
  h.RELEASELEVEL = PGMRELLVL;
  h.HEADERTYPE = kFileHeaderType;
  h.HEADERSIZE = static_cast<std::uint16_t>(kHeaderBytes);
  h.USERINFO = CUSERINFO;
  h.RESERVED1 = 0;
  h.RESERVED2 = 0;
  h.RESERVED3.fill(0);
  h.COMPRESSTYPE = CMPTYPE;
  set_blank_padded(h.FILENAME, CINPUTFILE);
  set_blank_padded(h.PATHNAME, platform::dos_path_of(CDIR));
  h.ORIGFILESIZE = static_cast<std::int32_t>(bytes);
  h.COMPFILESIZE = RETURNR.FILESIZE;
  h.FILECRC = RETURNR.FILECRC;
  std::uint32_t stamp = 0;
  if (status) {
    stamp = platform::stamp_of_host_time(static_cast<std::time_t>(status->mtime_sec));
  } else {
    platform::get_file_time(INF, stamp);
    CHECKIO(INF);
  }
  h.FILEDATE = static_cast<std::int32_t>(stamp);
  if (attributes) {  // made ahead: the command never opened the input
    h.FILEATTR = *attributes;
    return h;
  }
  std::uint16_t attr = 0;
  if (status) attr = platform::attributes_of_open(INF, *status);
  platform::close_file(INF);
  CHECKIO(INF);
  if (!status) {
    platform::get_attributes(INF, attr);
    CHECKIO(INF);
  }
  h.FILEATTR = attr;
  return h;
}

// The start of the report line: the name, the size, the archive; it stays open while the
// data is written.
void write_progress(const std::string& CINPUTFILE, std::int64_t size,
                    const std::string& COUTPUTFILE) {
  platform::write_padded(platform::console_text(CINPUTFILE), 12);
  platform::write_text(",");
  platform::write_number(size, 7);
  platform::write_text(" --> ");
  platform::write_text(COUTPUTFILE);
  platform::write_text(",");
}

// Completes the report line begun before the data was written.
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

// The input of one entry: a stream a helper made of the file, or the file opened in INF,
// and the file's status as seen then.
struct Input {
  std::optional<MadeStream> made;                 // the stream made ahead, to be used
  bool store_made = false;                        // one was made, longer than the file
  std::optional<platform::ContentIdentity> seen;  // the file's status when opened or made
};

// Takes the stream a helper made of the file, with its status and attributes: the command
// then does not open the input at all. One that came out longer than the file is not used:
// the command opens the file and stores it. Returns no failure, or the failed open of the
// input with the host's reason, which is the caller's to report.
platform::IoFailure take_input(const std::string& host_name, const std::string& CDIR,
                               AddSession& session, PendingEntry& pending, Input& in) {
  if (session.ahead != nullptr) in.made = session.ahead->take();
  in.store_made = in.made && (in.made->outcome.cut_short ||
                              in.made->outcome.bytes_read < in.made->record.FILESIZE);
  if (in.store_made) in.made.reset();
  if (in.made) {
    in.seen = in.made->status;
    return {};
  }
  // The input, read-only.
  platform::assign_file(INF, CDIR + host_name);
  platform::open_existing(INF, platform::kFileModeRead);
  const platform::IoFailure failed = platform::take_io_failure();
  if (failed.result != 0) {
    undo_pending_entry(pending);  // a new archive holds nothing: it goes again
    // A run that goes on with its next file makes it anew for that one.
    if (platform::file_handle(OUTF) < 0) session.open = false;
    return failed;
  }
  in.seen = platform::content_identity_at_open(INF);
  return {};
}

// The placeholder header where the entry goes, with the stream made ahead behind it (in
// the room the helper left in front of the stream).
void write_placeholder(const Input& in, std::int64_t HDRSEEK) {
  const std::array<std::uint8_t, kHeaderBytes> FILEHDR = placeholder_at(HDRSEEK);
  if (in.made) {
    std::copy(FILEHDR.begin(), FILEHDR.end(), in.made->bytes.get());
    write_made_entry(*in.made, HDRSEEK);
    return;
  }
  platform::block_write_at(OUTF, FILEHDR.data(), FILEHDR.size(), HDRSEEK);
  CHECKIO(OUTF);
}

// The entry's data behind the placeholder, at RESEEK: compressed (or the stream made
// ahead), unless the file is confirmed as another archiver's archive or the stream came out
// longer than the file, which is then stored (must_store). Ends the program when the file
// grew past what a header can describe while it was read.
EntryData write_data(std::int64_t RESEEK, std::int64_t insize, const Input& in,
                     const std::string& CINPUTFILE, const std::string& COUTPUTFILE,
                     const AddSession& session, PendingEntry& pending) {
  if (FORCECOPY) confirm_forced_store();
  const bool forced = FORCECOPY;
  EntryData data{insize, true};
  const bool compressed = !forced && !in.store_made;
  if (compressed) data = compress_in_place(RESEEK, insize, in.made);
  if (data.must_store) {
    // The copy cuts away the stream the engine wrote: first the archive must be as this run
    // wrote it, or that cut would cover another program's (and the hole it left behind).
    check_entry_data(COUTPUTFILE, RESEEK + (compressed ? RETURNR.FILESIZE : 0), session, pending);
    data.bytes = store_copy(RESEEK, CINPUTFILE, pending);
    RETURNR.FILESIZE = static_cast<std::int32_t>(data.bytes);
  } else if (too_large_for_entry(data.bytes)) {
    undo_pending_entry(pending);
    end_with_message(too_large_message(CINPUTFILE), 1);
  }
  return data;
}

// The rest of the report line. A file that changed while it was read is named on standard
// error, and when its size changed (`bytes` read of `insize`), its line is written again
// with the size stored.
void report_entry(const FILEHEADER& h, std::int64_t bytes, std::int64_t insize, bool changed,
                  const std::string& CINPUTFILE, const std::string& COUTPUTFILE) {
  if (changed) {
    platform::notice(INF.path + " changed while it was read; its entry " + "holds the " +
                     std::to_string(bytes) + " bytes read");
  }
  if (bytes != insize) {
    platform::end_line();
    write_progress(CINPUTFILE, bytes, COUTPUTFILE);
  }
  finish_report_line(h);
}

// Appends the entry, with the archive open: the input is opened, a placeholder header is
// written where the entry goes, the data is compressed or stored behind it, and the
// finished header is written over the placeholder. The entry describes exactly the bytes
// read; a file that changed meanwhile is named on standard error, and when its size
// changed, its report line is written again with the size stored.
std::uint16_t add_entry(const std::string& CINPUTFILE, const std::string& host_name,
                        const std::string& COUTPUTFILE, const std::string& CDIR,
                        std::uint16_t CUSERINFO, AddSession& session, PendingEntry& pending,
                        platform::IoFailure& input_failure) {
  Input in;
  input_failure = take_input(host_name, CDIR, session, pending, in);
  if (input_failure.result != 0) return input_failure.result;
  // The size is part of what was just seen; asked for again only when that failed, so that
  // the failure is pending as before.
  const std::int64_t insize = in.seen ? in.seen->size : platform::file_size(INF);
  // Work that is over in a moment writes its report line in one piece; a large file's
  // line shows before its data is read.
  std::optional<platform::HeldLine> held;
  if (insize <= AddAhead::kMaxFile) held.emplace();

  const std::int64_t HDRSEEK = reserve_entry(COUTPUTFILE, CINPUTFILE, insize, session, pending);
  write_placeholder(in, HDRSEEK);
  const std::int64_t RESEEK = HDRSEEK + static_cast<std::int64_t>(kHeaderBytes);
  write_progress(CINPUTFILE, insize, COUTPUTFILE);
  const EntryData data = write_data(RESEEK, insize, in, CINPUTFILE, COUTPUTFILE, session, pending);
  const std::optional<platform::ContentIdentity> after =
      in.made ? in.seen : platform::content_identity(INF);

  // The finished header over the placeholder: from here the entry is complete (a new
  // archive gets its name now).
  const FILEHEADER h = fill_header(
      CINPUTFILE, CDIR, CUSERINFO, data.must_store ? UNCOMPRESSED : COMPRESSED, data.bytes, after,
      in.made ? std::optional<std::uint16_t>(in.made->attributes) : std::nullopt);
  check_entry_data(COUTPUTFILE, RESEEK + h.COMPFILESIZE, session, pending);
  const auto bytes = encode_header(h);
  platform::block_write_at(OUTF, bytes.data(), bytes.size(), HDRSEEK);
  CHECKIO(OUTF);
  publish_archive(COUTPUTFILE, CINPUTFILE, RESEEK + h.COMPFILESIZE, session, pending);
  disarm(pending);

  report_entry(h, data.bytes, insize, data.bytes != insize || after != in.seen, CINPUTFILE,
               COUTPUTFILE);
  return 0;
}

}  // namespace

std::uint16_t add_one_file(const std::string& CINPUTFILE, const std::string& host_name,
                           const std::string& COUTPUTFILE, const std::string& CDIR,
                           std::uint16_t CUSERINFO, AddSession& session,
                           platform::IoFailure& input_failure) {
  STARTTIME = TIMESTAMP();
  PendingEntry pending;
  try {
    const std::uint16_t rc = open_archive_for_add(COUTPUTFILE, session, pending);
    if (rc != 0) return rc;
    return add_entry(CINPUTFILE, host_name, COUTPUTFILE, CDIR, CUSERINFO, session, pending,
                     input_failure);
  } catch (const platform::ProgramExit&) {
    undo_pending_entry(pending);
    throw;
  }
}

std::uint16_t COMPRESSONEFILE(const std::string& CINPUTFILE, const std::string& COUTPUTFILE,
                              const std::string& CDIR, std::uint16_t CUSERINFO) {
  // The DOS name stands for the host name of its characters.
  AddSession session;
  platform::IoFailure input_failure;
  const std::uint16_t rc = add_one_file(CINPUTFILE, platform::host_name_or_bytes(CINPUTFILE),
                                        COUTPUTFILE, CDIR, CUSERINFO, session, input_failure);
  if (rc == 0) finish_archive(session);
  return rc;
}

}  // namespace vyko
