/*
 * Wraps the codecs in calls that return a result code. A codec call fills an EngineState through
 * begin_call, then sets the fields that choose where bytes come from and go, runs ENCODE or
 * DECODE, and copies the totals into the caller's record in end_call. Failures arrive as
 * DiskErrorUnwind and become 0, so the record is filled only on success. Calls on descriptors
 * share the global `state` and must not overlap; calls in memory use the thread's own
 * memory_state.
 */
#include "engine/engine_state.h"
#include "engine/restore.h"
#include "platform/files/fd_io.h"

namespace vyko {
namespace engine {

// Callers set sink, source, in_at, out_at and the limits after this call, because it puts them all
// back to their unused values. HASHSG is only tested for null and not kept.
void begin_call(EngineState& s, int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                void* HASHSG, std::uint16_t LZWTYPE) {
  s.INFILE = INFILE;
  s.OUTFILE = OUTFILE;
  s.ABSOFST = ABSOFST;
  s.RP = RP;
  s.LZWTYPE = LZWTYPE;
  // The width is checked only further down, so the mask keeps the shift defined for any value; 13
  // gives 8192 slots.
  s.TABLELIMIT = 1u << (LZWTYPE & 31);
  s.CRCVALUE = 0;
  s.BYTESOUT = 0;
  s.sink = nullptr;
  s.sink_cap = 0;
  s.max_stream = kNoBound;
  s.bytes_read = 0;
  s.cut_short = false;
  s.stream_bits = 0;
  s.input_ended = false;
  s.input_left = -1;
  s.out_at = -1;
  s.in_at = -1;
  s.source = nullptr;
  s.source_left = 0;
  s.source_is_all = false;
  s.out_sink = nullptr;
  if (LZWTYPE < engine::kMinWidth || LZWTYPE > engine::kMaxWidth || HASHSG == nullptr ||
      RP == nullptr) {
    engine::DISKERROR(s);
  }
}

}  // namespace engine

namespace {

using engine::begin_call;
using engine::state;

// Normal end: the record gets the CRC and the byte count, the outcome what the encoder saw.
std::uint16_t end_call(const engine::EngineState& s, CompressOutcome* outcome = nullptr) {
  s.RP->FILECRC = s.CRCVALUE;
  s.RP->FILESIZE = static_cast<std::int32_t>(s.BYTESOUT);
  if (outcome != nullptr) {
    outcome->bytes_read = s.bytes_read;
    outcome->cut_short = s.cut_short;
  }
  return kEngineOk;
}

// Writes made.FILESIZE bytes held in memory (a stream or restored bytes) to OUTFILE, from
// ABSOFST on by positioned writes when `positioned`, else at its position (or to `out`
// when given), and sets *RP to `made`: $FFFF, or 0 after the failure exit.
std::uint16_t write_held(int OUTFILE, std::int64_t ABSOFST, bool positioned,
                         const std::uint8_t* buf, const RETURNREC& made, RETURNREC* RP,
                         ByteSink* out = nullptr) {
  try {
    // A negative FILESIZE must stop here: cast to size_t below, it would become a huge length.
    if (RP == nullptr || made.FILESIZE < 0 || (buf == nullptr && made.FILESIZE > 0)) {
      engine::DISKERROR(state);
    }
    // begin_call is not run here, so each field that steers write_output is set by hand: it tries
    // sink first, then out_sink, then OUTFILE. bytes_read is left alone, so last_bytes_read still
    // tells of the call before.
    state.OUTFILE = OUTFILE;
    state.BYTESOUT = 0;
    state.sink = nullptr;
    state.out_sink = out;
    state.out_at = positioned ? ABSOFST : -1;  // positioned writes: no seek
    // write_output takes a negative out_at to mean OUTFILE's own position, so a negative offset
    // would put the bytes there.
    if (positioned && ABSOFST < 0) engine::DISKERROR(state);
    engine::write_output(buf, static_cast<std::size_t>(made.FILESIZE), state);
    *RP = made;
    return kEngineOk;
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

}  // namespace

std::uint16_t COMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                           void* HASHSG, std::uint16_t LZWTYPE) {
  return compress_file_bounded(INFILE, OUTFILE, ABSOFST, RP, HASHSG, LZWTYPE, kNoBound, nullptr);
}

std::uint16_t compress_file_bounded(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                                    void* HASHSG, std::uint16_t LZWTYPE, std::int64_t max_stream,
                                    CompressOutcome* outcome, std::int64_t input_size) {
  try {
    begin_call(state, INFILE, OUTFILE, ABSOFST, RP, HASHSG, LZWTYPE);
    state.max_stream = max_stream;
    state.input_left = input_size;
    // A known input size also selects positioned writes; without one, OUTFILE is moved to ABSOFST
    // and written in sequence.
    if (input_size >= 0) {
      state.out_at = ABSOFST;  // positioned writes: no seek
    } else if (!platform::fd_seek(OUTFILE, ABSOFST)) {
      engine::DISKERROR(state);
    }
    engine::ENCODE(state);
    return end_call(state, outcome);
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

std::size_t stream_bound(std::int64_t n) {
  const auto bytes = static_cast<std::size_t>(n < 0 ? 0 : n);
  // One extra code for every 7935 input bytes covers the clear codes, and 4 more the fixed ones
  // and rounding. For n = 7935 that is 7940 codes, 103220 bits at 13 each, so 12903 bytes; for n =
  // 0 it is 7 bytes.
  const std::size_t codes = bytes + bytes / (engine::kMaxTable - engine::kFirstFree + 1) + 4;
  return (codes * engine::kMaxWidth + 7) / 8;
}

std::uint16_t compress_to_memory(int INFILE, std::uint8_t* buf, std::size_t cap, RETURNREC* RP,
                                 std::uint16_t LZWTYPE, std::int64_t max_stream,
                                 CompressOutcome* outcome, std::int64_t input_size) {
  // Refused quietly: this may run on a helper thread, which writes nothing.
  if (buf == nullptr || RP == nullptr || LZWTYPE < engine::kMinWidth || LZWTYPE > engine::kMaxWidth)
    return 0;
  engine::EngineState& s = engine::memory_state;
  try {
    // The encoder keeps its own tables: the buffer stands in for the table block.
    begin_call(s, INFILE, -1, 0, RP, buf, LZWTYPE);
    // With a sink set, write_output never reaches the descriptor -1, and a stream longer than cap
    // throws, which gives 0 below.
    s.sink = buf;
    s.sink_cap = cap;
    s.max_stream = max_stream;
    s.input_left = input_size;
    engine::ENCODE(s);
    return end_call(s, outcome);
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

std::uint16_t write_stream(int OUTFILE, std::int32_t ABSOFST, const std::uint8_t* buf,
                           const RETURNREC& made, RETURNREC* RP) {
  return write_held(OUTFILE, ABSOFST, true, buf, made, RP);
}

std::uint16_t decompress_file_at(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                                 void* HASHSG, std::uint16_t LZWTYPE) {
  try {
    begin_call(state, INFILE, OUTFILE, ABSOFST, RP, HASHSG, LZWTYPE);
    // A negative in_at means reading from INFILE's position, so such an offset is refused before
    // it is stored.
    if (ABSOFST < 0) engine::DISKERROR(state);
    state.in_at = ABSOFST;
    engine::DECODE(state);
    return end_call(state);
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

std::uint16_t decompress_in_memory(const std::uint8_t* in, std::size_t in_size, bool in_is_all,
                                   std::uint8_t* out, std::size_t cap, RETURNREC* RP,
                                   RestoreOutcome* outcome) {
  // Refused quietly: this may run on a helper thread, which writes nothing.
  if (in == nullptr || out == nullptr || RP == nullptr) return 0;
  engine::EngineState& s = engine::memory_state;
  try {
    // Both descriptors are -1 because source and sink replace them; `out` only satisfies the null
    // check on the table block.
    begin_call(s, -1, -1, 0, RP, out, LZWBITS);
    s.source = in;
    s.source_left = in_size;
    s.source_is_all = in_is_all;
    s.sink = out;
    s.sink_cap = cap;
    engine::DECODE(s);
    // Reached only when DECODE did not throw, so a stream that needed bytes beyond a partial `in`
    // leaves the outcome untouched.
    if (outcome != nullptr) *outcome = {s.stream_bits, s.input_ended};
    return end_call(s);
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

std::uint16_t write_restored_into(ByteSink& out, const std::uint8_t* buf, const RETURNREC& made,
                                  RETURNREC* RP) {
  return write_held(-1, -1, false, buf, made, RP, &out);
}

std::uint16_t DECOMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                             void* HASHSG, std::uint16_t LZWTYPE) {
  try {
    begin_call(state, INFILE, OUTFILE, ABSOFST, RP, HASHSG, LZWTYPE);
    // in_at stays -1 here, so the reads advance INFILE's position and depend on this seek.
    if (!platform::fd_seek(INFILE, ABSOFST)) engine::DISKERROR(state);
    engine::DECODE(state);
    return end_call(state);
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

}  // namespace vyko
