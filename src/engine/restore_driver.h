#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/cycle_decoder.h"

// The restore cycle by cycle, with helper threads decoding ahead: the common ground of
// decompress_to_sink and the cycle index.
namespace vyko::engine {

/// Takes each cycle of a restore when its bytes have been written, in order.
class CycleLog {
 public:
  /// `start`: the cycle's first bit (that of the stream's CLEARCODE when `leading`);
  /// `out_at`: the offset of its first byte in the output; bits in `c` count from the
  /// stream's first.
  virtual void cycle(std::uint64_t start, bool leading, const CycleSeen& c,
                     std::uint64_t out_at) = 0;

 protected:
  ~CycleLog() = default;
};

struct DriveSetup {
  unsigned threads = 0;           // helper threads beside the calling one
  std::int64_t stream_size = -1;  // how far cycles are decoded ahead (-1: to the file's end)
  std::size_t held_cap = 0;       // room for one piece of work (0: the engine's choice)
  CycleLog* log = nullptr;        // told of every cycle, or nobody
};

/// Restores the stream at s.ABSOFST of s.INFILE into the output of `s` (begin_call has
/// set it up), as DECODE does, with the same bytes and, afterwards, the same CRCVALUE,
/// BYTESOUT and bytes_read; also the same failure exits for reads (positioned, from
/// ABSOFST on) and writes, taken on this thread. Cycles are decoded from memory by the
/// helpers and this thread at the places a stream of this writer puts them, or streamed
/// here where that does not hold; `s` must not be used by another thread meanwhile.
void drive_restore(EngineState& s, const DriveSetup& setup);

}  // namespace vyko::engine
