#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/little_endian.h"
#include "engine/crc16.h"
#include "engine/engine.h"

namespace vyko {
class ByteSink;
}

// The engine's module-wide state and the operations its two codecs share. Two kinds of
// instance: `state` for the entry points on descriptors, and one `memory_state` per thread
// for the ones in memory (compress_to_memory, decompress_in_memory); every field is set up
// by an entry point or a codec reset and means nothing between calls.
namespace vyko::engine {

inline constexpr std::size_t kBufSize = 8192;     // INBUF and OUTBUF
inline constexpr std::size_t kBufSlack = 16;      // zeroed tail for word loads and stores
inline constexpr std::uint16_t CLEARCODE = 256;   // forget all strings; back to 9 bits
inline constexpr std::uint16_t ENDCODE = 257;     // end of the stream
inline constexpr std::uint16_t kFirstFree = 258;  // first string code of a cycle
inline constexpr std::uint16_t kMinWidth = 9;     // width of the first code of a cycle
inline constexpr std::uint16_t kMaxWidth = 13;    // widest LZWTYPE the engine supports
inline constexpr std::uint32_t kMaxTable = 1u << kMaxWidth;  // TABLELIMIT at kMaxWidth

struct EngineState {
  int INFILE = 0;                // input descriptor of the current call
  int OUTFILE = 0;               // output descriptor of the current call
  std::int32_t ABSOFST = 0;      // stream offset of the current call
  RETURNREC* RP = nullptr;       // result record, written only on success
  std::uint16_t LZWTYPE = 0;     // largest code width, kMinWidth..kMaxWidth
  std::uint32_t TABLELIMIT = 0;  // 1 << LZWTYPE: number of table slots
  std::uint16_t CRCVALUE = 0;    // running CRC-16 of the uncompressed bytes
  std::uint32_t BYTESOUT = 0;    // bytes handed to the output descriptor so far
  std::uint8_t* sink = nullptr;  // memory the stream goes to instead of OUTFILE (a helper's)
  std::size_t sink_cap = 0;      // its size
  std::int64_t max_stream = 0;   // the encoder stops once the stream is longer
  std::int64_t bytes_read = 0;   // input bytes delivered by the reads of this call
  bool cut_short = false;        // the encoder stopped at max_stream
  std::int64_t input_left = -1;  // input bytes still to read when the size is known, else -1
  std::int64_t out_at = -1;      // where the next output byte goes (positioned writes), or
                                 // -1: at OUTFILE's position
  std::int64_t in_at = -1;       // where the next input byte comes from (positioned reads),
                                 // or -1: from INFILE's position
  const std::uint8_t* source = nullptr;  // memory the stream comes from instead of INFILE
  std::size_t source_left = 0;           // bytes of it not delivered yet
  bool source_is_all = false;            // the file ends where it ends
  ByteSink* out_sink = nullptr;          // where restored bytes go instead of OUTFILE
  std::uint64_t stream_bits = 0;         // the decoder: where the stream ended (RestoreOutcome)
  bool input_ended = false;              // the decoder: the stream ran into the input's end
  alignas(64) std::uint8_t INBUF[kBufSize + kBufSlack];   // the encoder's input block
  alignas(64) std::uint8_t OUTBUF[kBufSize + kBufSlack];  // encoder's packed codes
};

/// The engine state of the entry points on descriptors.
extern EngineState state;
/// The state of compress_to_memory, one per thread: helper threads compress into memory
/// beside the main thread.
extern thread_local EngineState memory_state;

/// Reads up to n bytes of INFILE into `buf`; the count delivered (0 at the end). A failed
/// read takes the failure exit.
std::size_t read_input(std::uint8_t* buf, std::size_t n, EngineState& s);
/// read_input with one read: up to n bytes, fewer where the host gives fewer, and none
/// past the input size the caller gave.
std::size_t read_input_once(std::uint8_t* buf, std::size_t n, EngineState& s);
/// The entry sequence of every entry point: the parameters into `s`, every other field as
/// a call begins. A width the engine has no room for, or a null record or table block,
/// is refused through the failure exit.
void begin_call(EngineState& s, int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                void* HASHSG, std::uint16_t LZWTYPE);
/// Adds n to BYTESOUT and writes n bytes at `p` to OUTFILE (nowhere when it is
/// kDiscardOutput), or appends them to sink, or hands them to out_sink. A failed or short
/// write, a stream too long for sink, or bytes out_sink refuses take the failure exit.
void write_output(const std::uint8_t* p, std::size_t n, EngineState& s);
/// WRITEOUT: writes the first n bytes of OUTBUF as write_output does.
inline void WRITEOUT(std::size_t n, EngineState& s) {
  write_output(s.OUTBUF, n, s);
}
/// UPDATECRC over a run of bytes: CRCVALUE after feeding them, one by one, in order.
inline void UPDATECRC(const std::uint8_t* p, std::size_t n, EngineState& s) {
  s.CRCVALUE = crc16_update(s.CRCVALUE, p, n);
}

/// The failure exit: clears the screen when standard output is a terminal, writes the
/// engine's message and makes the running entry point return 0. Never returns. On any
/// state but `state` (into memory, a helper thread) it says nothing: its caller decides.
[[noreturn]] void DISKERROR(const EngineState& s);
/// Thrown by DISKERROR; caught by each entry point of engine_entry.cpp that runs a codec or
/// writes held bytes, which then returns 0, and where a decoding into memory may fail
/// (decode_in_memory, the cycle index).
struct DiskErrorUnwind {};

/// Runs the whole compression between the entry point's seek and its result, on `state`
/// with the static tables or on this thread's memory_state with this thread's tables.
/// Stops early, setting cut_short, once the stream is longer than max_stream.
void ENCODE(EngineState& s);
/// Test seam: the farthest an encoder edge may sit from its home slot before it is kept in
/// the overflow list (large values mean the built-in limit).
void set_probe_limit(std::uint32_t distance);
/// Runs the whole decompression between the entry point's seek and its result.
void DECODE(EngineState& s);

}  // namespace vyko::engine
