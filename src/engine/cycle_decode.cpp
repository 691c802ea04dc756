#include "engine/cycle_decoder.h"
#include "engine/restore.h"

// Cycles decoded from memory into memory: decode_cycle, and the pieces of work of the
// parallel restore's helpers.
namespace vyko::engine {

namespace {

// Hands each cycle on with its bits counted from the first byte of the memory given.
class FromByte final : public CycleReport {
 public:
  FromByte(CycleReport& to, std::uint64_t byte) : to_(to), shift_(byte * 8) {}
  bool seen(const CycleSeen& cycle) override {
    CycleSeen c = cycle;
    c.code_at += shift_;
    return to_.seen(c);
  }

 private:
  CycleReport& to_;
  std::uint64_t shift_;
};

}  // namespace

bool decode_in_memory(EngineState& s, const MemoryCycles& job, CycleReport& report) {
  const std::uint64_t byte = job.first_bit >> 3;
  RETURNREC unused;
  try {
    begin_call(s, -1, kDiscardOutput, 0, &unused, &unused, LZWBITS);
    s.source = job.in + (byte < job.in_size ? byte : job.in_size);
    s.source_left = byte < job.in_size ? job.in_size - byte : 0;
    s.source_is_all = job.in_is_all;
    if (job.sink != nullptr) {
      s.out_sink = job.sink;
    } else {
      s.sink = job.out;
      s.sink_cap = job.cap;
    }
    FromByte shifted(report, byte);
    DECODE_CYCLES(s, static_cast<std::uint32_t>(job.first_bit & 7), job.leading, job.max_cycles,
                  shifted);
    return true;
  } catch (const DiskErrorUnwind&) {
    return false;  // no room for the bytes (or for the decoder's block)
  }
}

}  // namespace vyko::engine

namespace vyko {

CycleResult decode_cycle(const std::uint8_t* in, std::size_t in_size, bool in_is_all,
                         std::uint64_t start_bit, std::uint8_t* out, std::size_t cap) {
  engine::OneCycle one;
  CycleResult r;
  if (in == nullptr || out == nullptr) return r;
  engine::EngineState s;
  const engine::MemoryCycles job{in, in_size, in_is_all, start_bit, false, out, cap, 1};
  if (!engine::decode_in_memory(s, job, one)) return r;
  const engine::CycleSeen& c = one.cycle;
  r.size = static_cast<std::size_t>(c.size);
  r.crc = c.crc;
  r.end_bit = c.starved ? c.code_at : c.code_at + c.width;
  r.stop = c.how == engine::CycleEnd::full    ? CycleStop::full
           : c.how == engine::CycleEnd::clear ? CycleStop::clear
           : c.starved && !in_is_all          ? CycleStop::input_out
                                              : CycleStop::stream_end;
  return r;
}

}  // namespace vyko
