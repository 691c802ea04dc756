/*
 * Restores an entry's data into a sink by one of three routes: a block copy for stored data, the
 * engine for compressed data, or a hand-over of bytes already restored in memory. The stored copy
 * computes its own CRC and count, while both engine routes pass through from_engine, which turns
 * the engine's return code into either a failure or the record. All of them return the same
 * RestoredData, so a caller can judge the result without knowing the route.
 */
#include "commands/shared/entry/restore_data.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "commands/shared/program_state.h"
#include "engine/crc16.h"
#include "engine/restore.h"
#include "platform/files/fd_io.h"
#include "platform/files/io_result.h"

namespace vyko {
namespace {

// The failure of an engine call that returned R (not $FFFF): the sink's, when it refused
// the bytes, else the archive's read.
Failure engine_failure(std::uint16_t R, const platform::FileVar& archive, const EntrySink& out) {
  // The sink is asked first: once it has refused bytes, its own failure names the right file and
  // side, and the archive is not blamed.
  Failure f;
  if (out.refused()) {
    f = out.failure();
  } else {
    f.side = FailedSide::archive;
    f.path = archive.path;
    const platform::TransferFailure t = platform::take_transfer_failure();
    f.io = {platform::dos_error_of_failure(t.host_errno), t.host_errno, nullptr};
  }
  f.engine = R;
  return f;
}

RestoredData stored_copy(platform::FileVar& archive, const FILEHEADER& FILEHDR,
                         std::int64_t data_pos, EntrySink& out) {
  // Static, so one buffer serves every stored entry; calls must not overlap.
  static std::vector<std::uint8_t> buffer(kCopyBlock);
  RestoredData done;
  platform::seek_file(archive, data_pos);
  std::uint16_t crc = 0;
  std::int64_t left = FILEHDR.ORIGFILESIZE;
  // A failed seek skips the loop and is reported below as the archive's failure. A size of 0
  // copies nothing and leaves the CRC at 0.
  while (left > 0 && !platform::io_result_pending()) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(kCopyBlock)));
    std::size_t got = 0;
    platform::block_read(archive, buffer.data(), want, &got);
    if (platform::io_result_pending()) break;
    // The sink takes the bytes before they enter the CRC and the count, so both cover only what it
    // accepted.
    if (!out.put(buffer.data(), got)) {
      done.failure = out.failure();
      break;
    }
    crc = crc16_update(crc, buffer.data(), got);
    done.seen.size += static_cast<std::int64_t>(got);
    if (got < want) break;  // the archive ends inside: nothing more to copy
    left -= static_cast<std::int64_t>(got);
  }
  if (platform::io_result_pending()) {
    done.failure = pending_failure(FailedSide::archive, archive.path);
  }
  // Filled in even after a failure, so the caller sees how much was copied before the stop.
  done.seen.crc = crc;
  done.record.FILECRC = crc;
  done.record.FILESIZE = static_cast<std::int32_t>(done.seen.size);
  return done;
}

RestoredData from_engine(std::uint16_t R, const RETURNREC& record, const RestoreOutcome& how,
                         const platform::FileVar* archive, const EntrySink& out) {
  RestoredData done;
  // On failure the record and the seen values keep their defaults; only `failure` has meaning.
  if (R != kEngineOk) {
    static const platform::FileVar none;
    done.failure = engine_failure(R, archive != nullptr ? *archive : none, out);
    return done;
  }
  done.record = record;
  // The count goes through an unsigned type, so a FILESIZE that turned negative past 2147483647
  // widens to its true value. Stream bits round up to whole bytes: 17 bits count as 3.
  done.seen = {static_cast<std::uint32_t>(record.FILESIZE), record.FILECRC,
               static_cast<std::int64_t>((how.stream_bits + 7) / 8)};
  return done;
}

}  // namespace

RestoredData restore_data(platform::FileVar& archive, const FILEHEADER& FILEHDR,
                          std::int64_t CURLOC, EntrySink& out) {
  const std::int64_t data_pos = CURLOC + static_cast<std::int64_t>(kHeaderBytes);
  if (FILEHDR.COMPRESSTYPE != COMPRESSED) return stored_copy(archive, FILEHDR, data_pos, out);
  // The table block the engine's interface asks for (LZWH2 bytes); the engine keeps its
  // tables in storage of its own and leaves the block untouched.
  static std::vector<std::uint8_t> table(LZWH2);
  (void)platform::take_transfer_failure();  // what an earlier call left is not this one's
  RETURNREC record;
  RestoreOutcome how;
  const std::uint16_t R =
      decompress_to_sink(platform::file_handle(archive), out, static_cast<std::int32_t>(data_pos),
                         &record, table.data(), LZWBITS, RestoreOptions{}, &how);
  return from_engine(R, record, how, &archive, out);
}

RestoredData restore_held(const std::uint8_t* bytes, const RETURNREC& made,
                          const RestoreOutcome& how, EntrySink& out) {
  RETURNREC record;
  // No archive is passed on below, as the bytes come from memory; `how` is the outcome of the
  // earlier decompression.
  const std::uint16_t R = write_restored_into(out, bytes, made, &record);
  return from_engine(R, record, how, nullptr, out);
}

}  // namespace vyko
