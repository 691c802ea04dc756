#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Random access into a compressed stream: every cycle restores on its own, so an index of
// where each begins in the stream and in the output lets a read decode only the cycles that
// hold the bytes asked for. Each cycle decoded for a read is checked against what it gave
// when the index was built, so a file changed since gives a failed read, never wrong bytes.
namespace vyko {

class CycleIndex {
 public:
  /// One cycle, as the index was built.
  /// What ended a cycle: CLEARCODE where a full cycle ends, CLEARCODE earlier, or the
  /// stream's end (ENDCODE, or a code that cannot be, or the end of the file).
  enum class Ending { full, clear, end };

  struct Cycle {
    Ending ending = Ending::end;
    std::uint64_t start_bit = 0;  // its first bit (of the stream's CLEARCODE, for the first)
    std::uint64_t end_bit = 0;    // the bit after the code that ended it (or, for a code cut
                                  // by the file's end, that code's first bit)
    std::uint64_t reach_bit = 0;  // the bit after the last one its decoding looked at
    std::uint64_t out_at = 0;     // the offset of its first byte in the restored bytes
    std::uint64_t size = 0;       // its bytes
    std::uint16_t crc = 0;        // their CRC-16
    bool leading = false;         // the first cycle, with the stream's CLEARCODE
    bool proven = false;          // it ended as this writer ends a cycle, inside the stream
  };

  CycleIndex() = default;
  CycleIndex(const CycleIndex&) = delete;
  CycleIndex& operator=(const CycleIndex&) = delete;

  /// Builds the index of the stream at `offset` of `fd` (read by positioned reads, with
  /// the file's position left alone), `stream_bytes` long (an entry's COMPFILESIZE: what
  /// lies behind belongs to others; -1: up to the file's end), by decoding every cycle as
  /// the sequential decoder does, on `threads` helper threads beside this one. False when
  /// a read fails. Writes nothing to the console; any thread may build.
  bool build(int fd, std::int64_t offset, std::int64_t stream_bytes, unsigned threads);

  /// The restored size and CRC, as decompress_file_at gives them (FILESIZE, FILECRC).
  std::uint64_t size() const { return size_; }
  std::uint16_t crc() const { return crc_; }
  /// The restored bytes before the first cycle that is not proven (size() when all are):
  /// a cycle is proven when it ends with CLEARCODE, or with the stream's ENDCODE, and all
  /// its codes lie inside the stream's bytes. The cycle after which decoding stopped at a
  /// code the table may not have, or at the end of the file, is not; nor is one that runs
  /// on past `stream_bytes`, nor any after it.
  std::uint64_t proven_size() const { return proven_; }
  const std::vector<Cycle>& cycles() const { return cycles_; }

  /// Reads restored bytes from `offset` on into buf[0 .. n): the count, short at
  /// proven_size() or size() (0 from size() on when every byte is proven), or -1 when
  /// `offset` lies at or beyond proven_size() before size(), when a read of the file
  /// fails, or when a cycle decoded now differs from what it gave when the index was
  /// built. Decodes only the cycles that hold the bytes, through a small cache of decoded
  /// cycles. Safe to call from several threads at once.
  long read(std::uint64_t offset, std::uint8_t* buf, std::size_t n);

 private:
  struct Held {
    std::size_t cycle;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  };

  // Copies bytes [from, from + n) of cycle `k` into `to`, decoding it (checked) or taking
  // it from the cache; false when it cannot be decoded as it was.
  bool copy_from(std::size_t k, std::uint64_t from, std::size_t n, std::uint8_t* to);
  std::shared_ptr<const std::vector<std::uint8_t>> cached(std::size_t k);
  void keep(std::size_t k, std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  int fd_ = -1;
  std::int64_t offset_ = 0;
  std::vector<Cycle> cycles_;
  std::uint64_t size_ = 0;
  std::uint16_t crc_ = 0;
  std::uint64_t proven_ = 0;
  std::mutex m_;            // the cache
  std::vector<Held> held_;  // decoded cycles, the most recently used last
  std::size_t held_bytes_ = 0;
};

}  // namespace vyko
