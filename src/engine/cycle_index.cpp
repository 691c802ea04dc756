#include "engine/cycle_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/cycle_geometry.h"
#include "engine/restore.h"
#include "engine/restore_driver.h"
#include "platform/files/fd_io.h"

namespace vyko {
namespace {

using engine::CycleEnd;
using engine::CycleSeen;

inline constexpr std::size_t kHeldCycles = 8;           // decoded cycles kept for reads
inline constexpr std::size_t kHeldBytes = 32u << 20;    // and their bytes at most
inline constexpr std::size_t kHeldCycleMax = 8u << 20;  // a larger cycle is never kept

// The number of data codes in front of bit `off` of a cycle's data codes, or -1 when no
// code begins there.
long codes_before(std::uint64_t off) {
  constexpr std::uint32_t from[] = {0, 255, 767, 1791, 3839, kCycleCodes + 1};
  for (unsigned i = 0; i + 1 < std::size(from); ++i) {
    const std::uint64_t first = cycle_code_bit(from[i]);
    const std::uint64_t width = 9 + i;
    const std::uint64_t n = (off - first) / width;
    if (off >= first && (off - first) % width == 0 && n < from[i + 1] - from[i]) {
      return static_cast<long>(from[i] + n);
    }
  }
  return -1;
}

// When the stream's end in `c` (a cycle beginning at `start`) is its ENDCODE as the writer
// puts it (after at least one data code, at the width of the last one), the bit after that
// ENDCODE; 0 otherwise. The reader takes it one bit wider where the last data code widened
// the table: the bit above it is the next input bit, or missing at the end of the file.
std::uint64_t endcode_end(std::uint64_t start, bool leading, const CycleSeen& c) {
  if (leading && c.code_at == start) return 0;  // the stream's first code
  const long n = codes_before(c.code_at - start - (leading ? 9 : 0));
  if (n <= 0) return 0;
  const auto k = static_cast<std::uint32_t>(n);
  const bool narrow = cycle_code_width(k) > cycle_code_width(k - 1);
  const bool ends = !c.starved ? c.code == 257 || (narrow && c.code == 257 + (1u << (c.width - 1)))
                               : narrow && c.bits_left == c.width - 1 && c.code == 257;
  return ends ? c.code_at + c.width - (narrow ? 1 : 0) : 0;
}

CycleIndex::Ending ending_of(const CycleSeen& c) {
  return c.how == CycleEnd::full    ? CycleIndex::Ending::full
         : c.how == CycleEnd::clear ? CycleIndex::Ending::clear
                                    : CycleIndex::Ending::end;
}

// Takes the cycles as the restore delivers them.
class Recorder final : public engine::CycleLog {
 public:
  Recorder(std::vector<CycleIndex::Cycle>& cycles, std::uint64_t limit_bits)
      : cycles_(cycles), limit_bits_(limit_bits) {}

  void cycle(std::uint64_t start, bool leading, const CycleSeen& c, std::uint64_t out_at) override {
    CycleIndex::Cycle r;
    r.ending = ending_of(c);
    r.start_bit = start;
    r.end_bit = c.starved ? c.code_at : c.code_at + c.width;
    r.reach_bit = c.starved ? c.code_at + c.bits_left : r.end_bit;
    r.out_at = out_at;
    r.size = c.size;
    r.crc = c.crc;
    r.leading = leading;
    const std::uint64_t endcode = c.how == CycleEnd::end ? endcode_end(start, leading, c) : 0;
    // The codes the writer put there lie inside the stream's bytes.
    inside_ = inside_ && (endcode != 0 ? endcode : r.reach_bit) <= limit_bits_;
    r.proven = inside_ && (c.how != CycleEnd::end || endcode != 0);
    cycles_.push_back(r);
  }

 private:
  std::vector<CycleIndex::Cycle>& cycles_;
  const std::uint64_t limit_bits_;
  bool inside_ = true;  // every cycle so far lay inside the stream's bytes
};

// Takes the bytes [from, from + n) of what it is given, into `to`.
class Window final : public ByteSink {
 public:
  Window(std::uint64_t from, std::size_t n, std::uint8_t* to) : from_(from), n_(n), to_(to) {}
  bool put(const std::uint8_t* p, std::size_t len) override {
    const std::uint64_t lo = std::max(at_, from_);
    const std::uint64_t hi = std::min(at_ + len, from_ + n_);
    if (lo < hi) std::memcpy(to_ + (lo - from_), p + (lo - at_), static_cast<std::size_t>(hi - lo));
    at_ += len;
    return true;
  }

 private:
  std::uint64_t at_ = 0;
  const std::uint64_t from_;
  const std::size_t n_;
  std::uint8_t* const to_;
};

}  // namespace

bool CycleIndex::build(int fd, std::int64_t offset, std::int64_t stream_bytes, unsigned threads) {
  cycles_.clear();
  size_ = proven_ = 0;
  crc_ = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    held_.clear();
    held_bytes_ = 0;
  }
  if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max()) return false;
  fd_ = fd;
  offset_ = offset;
  Recorder recorder(cycles_, stream_bytes >= 0 ? static_cast<std::uint64_t>(stream_bytes) * 8
                                               : std::numeric_limits<std::uint64_t>::max());
  engine::EngineState s;
  RETURNREC unused;
  try {
    engine::begin_call(s, fd, kDiscardOutput, static_cast<std::int32_t>(offset), &unused, &unused,
                       LZWBITS);
    s.in_at = offset;
    engine::DriveSetup setup;
    setup.threads = threads;
    setup.stream_size = stream_bytes;
    setup.log = &recorder;
    engine::drive_restore(s, setup);
  } catch (const engine::DiskErrorUnwind&) {
    cycles_.clear();
    return false;
  } catch (const std::bad_alloc&) {
    cycles_.clear();
    return false;
  }
  size_ = s.BYTESOUT;
  crc_ = s.CRCVALUE;
  if (!cycles_.empty() && cycles_.back().out_at + cycles_.back().size != size_) {
    cycles_.clear();  // restored without the cycles seen (no memory for the restore's work)
    return false;
  }
  proven_ = size_;
  for (const Cycle& c : cycles_) {
    if (!c.proven) {
      proven_ = c.out_at;
      break;
    }
  }
  return true;
}

long CycleIndex::read(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  if (offset >= proven_) return offset >= size_ && proven_ == size_ ? 0 : -1;
  const std::uint64_t end = std::min<std::uint64_t>(proven_, offset + n);
  // The first cycle that holds a byte at `offset` or later.
  std::size_t k = static_cast<std::size_t>(
      std::upper_bound(cycles_.begin(), cycles_.end(), offset,
                       [](std::uint64_t at, const Cycle& c) { return at < c.out_at + c.size; }) -
      cycles_.begin());
  std::size_t done = 0;
  for (std::uint64_t at = offset; at < end; ++k) {
    const Cycle& c = cycles_[k];
    const std::uint64_t from = at - c.out_at;
    const auto len = static_cast<std::size_t>(std::min(c.size - from, end - at));
    try {
      if (!copy_from(k, from, len, buf + done)) return -1;
    } catch (const std::bad_alloc&) {
      return -1;
    }
    done += len;
    at += len;
  }
  return static_cast<long>(done);
}

bool CycleIndex::copy_from(std::size_t k, std::uint64_t from, std::size_t n, std::uint8_t* to) {
  if (const auto bytes = cached(k)) {
    std::memcpy(to, bytes->data() + from, n);
    return true;
  }
  const Cycle& c = cycles_[k];
  // Its bytes in the stream and one more, which tells whether the file still ends where it
  // ended (the decoder of a cycle cut by the file's end must see that end again).
  const std::uint64_t first = c.start_bit / 8;
  const std::size_t want = static_cast<std::size_t>((c.reach_bit + 7) / 8 - first + 1);
  std::vector<std::uint8_t> in(want);
  const long got =
      platform::fd_pread_plain(fd_, in.data(), want, offset_ + static_cast<std::int64_t>(first));
  if (got < 0) return false;

  engine::OneCycle one;
  one.cycle.size = ~std::uint64_t{0};
  const bool keep_it = c.size <= kHeldCycleMax;
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  Window window(from, n, to);
  engine::MemoryCycles job{in.data(),
                           static_cast<std::size_t>(got),
                           static_cast<std::size_t>(got) < want,
                           c.start_bit - first * 8,
                           c.leading,
                           nullptr,
                           0,
                           1};
  if (keep_it) {
    bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(c.size));
    job.out = bytes->data();
    job.cap = bytes->size();
  } else {
    job.sink = &window;
  }
  engine::EngineState s;
  if (!engine::decode_in_memory(s, job, one)) return false;
  const CycleSeen& now = one.cycle;
  const std::uint64_t end_bit = first * 8 + (now.starved ? now.code_at : now.code_at + now.width);
  const Ending ending = ending_of(now);
  if (now.size != c.size || now.crc != c.crc || end_bit != c.end_bit || ending != c.ending) {
    return false;  // not the cycle the index was built from: the file changed
  }
  if (keep_it) {
    std::memcpy(to, bytes->data() + from, n);
    keep(k, std::move(bytes));
  }
  return true;
}

std::shared_ptr<const std::vector<std::uint8_t>> CycleIndex::cached(std::size_t k) {
  std::lock_guard<std::mutex> lock(m_);
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].cycle == k) {
      std::rotate(held_.begin() + static_cast<std::ptrdiff_t>(i),
                  held_.begin() + static_cast<std::ptrdiff_t>(i) + 1, held_.end());
      return held_.back().bytes;
    }
  }
  return nullptr;
}

void CycleIndex::keep(std::size_t k, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  std::lock_guard<std::mutex> lock(m_);
  for (const Held& h : held_) {
    if (h.cycle == k) return;  // another reader kept it meanwhile
  }
  held_bytes_ += bytes->size();
  held_.push_back({k, std::move(bytes)});
  while (held_.size() > kHeldCycles || (held_bytes_ > kHeldBytes && held_.size() > 1)) {
    held_bytes_ -= held_.front().bytes->size();
    held_.erase(held_.begin());
  }
}

}  // namespace vyko
