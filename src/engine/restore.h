#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

// Restoring a stream into any sink of bytes, on several threads; decoding one cycle of a
// stream held in memory. The cycles and where they begin: engine/cycle_geometry.h.
namespace vyko {

/// Where restored bytes go, in order: a file, standard output, a CRC-only counter,
/// memory, a tar member. Called on the restoring thread only.
class ByteSink {
 public:
  /// Takes the next `n` bytes; false when they cannot be taken, which the restore treats
  /// as a failed write (the failure exit).
  virtual bool put(const std::uint8_t* p, std::size_t n) = 0;

 protected:
  ~ByteSink() = default;
};

/// The output of decompress_file_at: writes at the descriptor's position, a short write
/// being a failure; kDiscardOutput writes nothing.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool put(const std::uint8_t* p, std::size_t n) override;

 private:
  int fd_;
};

struct RestoreOptions {
  /// Helper threads to decode with (the caller takes the count from helper_thread_count());
  /// 0: decompress_file_at's path, host call for host call.
  unsigned threads = 0;
  /// The stream's length as the caller knows it (an entry's COMPFILESIZE), or -1. It
  /// chooses the path (a small stream is restored as by decompress_file_at) and how far
  /// the helpers decode ahead; the result never depends on it.
  std::int64_t stream_size = -1;
  /// The bytes a helper holds for one piece of work, at most; 0: the engine's choice. A
  /// cycle larger than that is decoded by the calling thread as it is written.
  std::size_t held_cap = 0;
  /// A stream_size below this is restored as by decompress_file_at; -1: the engine's
  /// threshold, where helpers begin to pay (for measuring it).
  std::int64_t parallel_from = -1;
};

/// decompress_file_at into `out`: the same bytes in the same order, the same result and
/// record, the same last_bytes_read(), also for damaged streams and for streams that run
/// on into the bytes behind them. The stream is read by positioned reads from ABSOFST on,
/// as far as the file goes. A failed read, or bytes `out` refuses, take the failure exit:
/// the engine's message (from this thread only) and 0, the record untouched. With
/// helpers, cycles are decoded ahead on them, at the places a stream of this writer puts
/// them, and written here in order; a cycle that does not end where a full cycle must
/// ends the prediction, and decoding goes on from where it really ended
/// (docs/engine.md). `outcome`, when given, gets where the stream ended (on success), the
/// same with helpers or without.
[[nodiscard]] std::uint16_t decompress_to_sink(int INFILE, ByteSink& out, std::int32_t ABSOFST,
                                               RETURNREC* RP, void* HASHSG, std::uint16_t LZWTYPE,
                                               const RestoreOptions& options,
                                               RestoreOutcome* outcome = nullptr);

/// The bytes decompress_in_memory restored (`made` is its record) handed to `out` as a
/// restore hands them: $FFFF after setting *RP to `made`, or 0 after the failure exit
/// (message written, *RP untouched) when `out` refuses them.
[[nodiscard]] std::uint16_t write_restored_into(ByteSink& out, const std::uint8_t* buf,
                                                const RETURNREC& made, RETURNREC* RP);

/// How decode_cycle ended.
enum class CycleStop {
  full,        // CLEARCODE where a full cycle ends; the next cycle begins at end_bit
  clear,       // CLEARCODE before that (a stream not of this writer); the next at end_bit
  stream_end,  // the stream ends here, as decompress_file_at ends it: ENDCODE, a code the
               // table may not have, or (with in_is_all) a code cut by the file's end
  input_out,   // a code would come from beyond the bytes given, which are not all the file has
  cap,         // the cycle's bytes do not fit in `cap`
};

struct CycleResult {
  CycleStop stop = CycleStop::cap;
  /// full, clear, stream_end: the bit after the last code taken; input_out, and a code cut
  /// by the file's end: the first bit of the code that did not come; cap: 0.
  std::uint64_t end_bit = 0;
  std::size_t size = 0;   // bytes restored into out
  std::uint16_t crc = 0;  // their CRC-16
};

/// Decodes the cycle whose first code begins at bit `start_bit` of `in` (bit j being bit
/// j mod 8 of byte j div 8), `in_size` bytes that are all the file has from `in` on when
/// `in_is_all`, into out[0 .. cap): the bytes decompress_file_at gives for that cycle. For
/// any thread; nothing is written to the console.
[[nodiscard]] CycleResult decode_cycle(const std::uint8_t* in, std::size_t in_size, bool in_is_all,
                                       std::uint64_t start_bit, std::uint8_t* out, std::size_t cap);

}  // namespace vyko
