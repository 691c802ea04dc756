#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"

// The decoder cycle by cycle, for the restores that decode cycles apart (the parallel
// restore, the cycle index): each cycle is reported with what ended it and its own CRC.
namespace vyko::engine {

/// The decoder's window on the stream holds kBufSize bytes from the one it slid to; it
/// slides to the byte of the first code that starts at this index of it or later.
inline constexpr std::uint32_t kWindowEnd = kBufSize - 5;

enum class CycleEnd {
  full,   // CLEARCODE after the cycle's last possible data code (where every full cycle ends)
  clear,  // CLEARCODE earlier (a stream that is not this writer's; the reader accepts it)
  end,    // the stream's end as DECODE ends it: ENDCODE, a code the table may not have, or a
          // code that would come from beyond the input
};

/// One cycle as the decoder saw it. Bits count from the first input byte of the call.
struct CycleSeen {
  CycleEnd how = CycleEnd::end;
  bool starved = false;         // ended where a code would come from beyond the input
  std::uint32_t code = 0;       // the code that ended it (bits beyond the input as 0)
  std::uint32_t width = 0;      // the width that code was read at
  std::uint32_t taken = 0;      // its bits that belong to the stream: its width, but one
                                // less for an ENDCODE that the writer put at the width
                                // before a widening (the reader's top bit is the next one)
  std::uint64_t code_at = 0;    // its first bit: for full and clear, code_at + width is where
                                // the next cycle starts
  std::uint64_t bits_left = 0;  // starved: the bits the input still had from code_at on
  std::uint64_t size = 0;       // bytes restored by the cycle (written before it is reported)
  std::uint16_t crc = 0;        // their CRC-16, from 0
};

/// Where the stream ends, in bits from the first input bit of `c`'s call, when `c` is the
/// cycle that ended it (how == end): behind the code that ended it (its bits that belong to
/// the stream), or behind the input's last bit when a code would have come from beyond it.
inline std::uint64_t stream_end_bit(const CycleSeen& c) {
  return c.starved ? c.code_at + c.bits_left : c.code_at + c.taken;
}

/// Takes each cycle as it is decoded; false stops decoding after it.
class CycleReport {
 public:
  virtual bool seen(const CycleSeen& cycle) = 0;

 protected:
  ~CycleReport() = default;
};

/// Keeps the cycle it is told of and stops decoding there: for a decoding of one cycle.
class OneCycle final : public CycleReport {
 public:
  bool seen(const CycleSeen& c) override {
    cycle = c;
    return false;
  }
  CycleSeen cycle;
};

/// Decodes cycles of a stream as DECODE does, the first from bit `first_bit` of the input's
/// next byte on (where s reads it: its memory, or INFILE from in_at), with a CLEARCODE in
/// front of it when `leading` (the stream's start: when it is missing, one cycle of 0
/// bytes is reported, as DECODE restores nothing). Each cycle's bytes go to s's output,
/// CRCVALUE restarting at 0, and then to `report`; decoding goes on after a full cycle, at
/// most `max` cycles. Runs on the block of s (see DECODE). A failed read or write takes
/// the failure exit (an output that is too small too).
void DECODE_CYCLES(EngineState& s, std::uint32_t first_bit, bool leading, std::size_t max,
                   CycleReport& report);

/// A run of cycles to decode from memory into memory.
struct MemoryCycles {
  const std::uint8_t* in;    // the stream's bytes from some point on
  std::size_t in_size;       // how many
  bool in_is_all;            // all the file has from `in` on
  std::uint64_t first_bit;   // where the first cycle begins, from in[0]
  bool leading;              // with the stream's CLEARCODE in front of it
  std::uint8_t* out;         // the bytes restored, one cycle behind the other
  std::size_t cap;           // room in out
  std::size_t max_cycles;    // DECODE_CYCLES's max
  ByteSink* sink = nullptr;  // the bytes go here instead of to out (which is then unused)
};
/// DECODE_CYCLES on `job`, with `s` (not `state`) set up for it; the bits reported count
/// from job.in. False when the bytes did not fit in job.cap (or the thread's decoder block
/// could not be made): the cycles reported so far stand, the one being decoded is lost.
bool decode_in_memory(EngineState& s, const MemoryCycles& job, CycleReport& report);

}  // namespace vyko::engine
