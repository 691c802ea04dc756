#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine/cycle_geometry.h"
#include "engine/restore.h"
#include "engine/restore_driver.h"
#include "platform/files/fd_io.h"
#include "platform/files/helper_threads.h"

// The parallel restore. A stream of this writer restarts its dictionary every kCycleBits
// bits, so its cycles can be decoded apart: helper threads (and the calling thread when
// the next piece of work is still waiting) decode runs of cycles from memory at the
// places predicted for them, and the calling thread writes each run in order. A cycle that
// does not end where a full cycle must ends the prediction: what comes after it is
// discarded and predicted anew from where it really ended. A cycle that does not fit in a
// helper's room, or whose bytes could not be read there, is decoded by the calling thread
// as the sequential decoder does, writing as it goes.
namespace vyko::engine {
namespace {

inline constexpr std::uint32_t kTaskCycles = 8;        // cycles per piece of work
inline constexpr std::size_t kHeldBudget = 24u << 20;  // bytes all pieces may hold at once
inline constexpr std::size_t kMinHeld = 256u << 10;    // room of one piece, at least
inline constexpr std::size_t kMaxHeld = 4u << 20;      // and at most
// The bytes of a piece's cycles: its first cycle's first byte up to its last CLEARCODE.
inline constexpr std::size_t kTaskInput = (kTaskCycles * kCycleBits + kMinWidth + 7) / 8 + 2;

// Where the next cycle begins when the one that begins at `start` is full.
constexpr std::uint64_t after(std::uint64_t start, bool leading) {
  return start + (leading ? kMinWidth : 0) + kCycleBits;
}

// Where the sequential decoder's window stands: the byte it slid to last. It reads
// kBufSize bytes at the start and, at each slide, as many as it moved on, so that it
// has read every byte up to base + kBufSize (or to the file's end). It slides when a
// code starts kWindowEnd bytes or more past `base`, to that code's byte; where the codes
// of a cycle start follows from the cycle's geometry alone.
struct ReadModel {
  std::uint64_t base = 0;

  // The codes at bits first, first + width, ... (`count` of them).
  void codes(std::uint64_t first, std::uint64_t width, std::uint64_t count) {
    while (count > 0) {
      const std::uint64_t slide_bit = (base + kWindowEnd) * 8;
      if (first + (count - 1) * width < slide_bit) return;
      const std::uint64_t i = first >= slide_bit ? 0 : (slide_bit - first + width - 1) / width;
      base = (first + i * width) >> 3;
      first += (i + 1) * width;
      count -= i + 1;
    }
  }

  // The codes of the cycle beginning at `start` (after a CLEARCODE there when `leading`),
  // up to the one at `last`, which ended it.
  void cycle(std::uint64_t start, bool leading, std::uint64_t last) {
    if (leading) {
      codes(start, kMinWidth, 1);
      if (last == start) return;
      start += kMinWidth;
    }
    constexpr std::uint32_t from[] = {0, 255, 767, 1791, 3839, kCycleCodes + 1};
    for (unsigned i = 0; i + 1 < std::size(from); ++i) {
      const std::uint64_t first = start + cycle_code_bit(from[i]);
      if (first > last) return;
      const std::uint64_t width = kMinWidth + i;
      codes(first, width,
            std::min<std::uint64_t>(from[i + 1] - from[i], (last - first) / width + 1));
    }
  }
};

// A run of cycles predicted to begin at first_bit, decoded from memory by a helper.
struct Task {
  enum class State { idle, queued, running, done };
  State state = State::idle;  // under the driver's mutex
  std::uint64_t first_bit = 0;
  bool leading = false;  // the stream's start: its CLEARCODE in front of the first cycle
  std::uint32_t cycles = 0;
  // The input: the stream's bytes from byte `from` on, read by whoever runs the task first.
  bool read = false;
  bool read_ok = false;
  bool complete = false;  // every byte asked for came
  std::uint64_t from = 0;
  std::size_t held = 0;
  std::unique_ptr<std::uint8_t[]> in;
  // The output: the cycles decoded, their bytes one behind the other in `out`.
  std::unique_ptr<std::uint8_t[]> out;
  std::vector<CycleSeen> seen;
  bool capped = false;   // the cycle after those seen did not fit
  bool written = false;  // the bytes of those seen went to the output as they came
  std::atomic<bool> cancelled{false};

  // The task without its first cycle, which was full.
  void skip_one() {
    first_bit = after(first_bit, leading);
    leading = false;
    --cycles;
  }
};

class Driver {
 public:
  Driver(EngineState& s, const DriveSetup& setup)
      : s_(s),
        log_(setup.log),
        origin_(s.ABSOFST),
        limit_bits_(setup.stream_size >= 0 ? static_cast<std::uint64_t>(setup.stream_size) * 8
                                           : UINT64_MAX),
        slots_(2 * setup.threads + 2),
        cap_(setup.held_cap != 0 ? setup.held_cap
                                 : std::clamp(kHeldBudget / slots_, kMinHeld, kMaxHeld)),
        threads_(setup.threads) {}

  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver() { stop_helpers(); }

  // False, with nothing done, when there is no memory for the pieces of work.
  bool ready() {
    ring_.reset(new (std::nothrow) Task[slots_]);
    return ring_ != nullptr;
  }

  void run() {
    for (bool more = true; more;) {
      top_up();
      if (count_ == 0) {
        more = stream_one();
      } else {
        take_head();
        more = consume_head();
      }
    }
    stop_helpers();
    settle_reads();
    s_.CRCVALUE = crc_;
  }

 private:
  Task& head() { return ring_[head_]; }

  // --- helpers ----------------------------------------------------------------------

  // Starts a helper for each task waiting beyond the first (which this thread takes when
  // no helper has), up to threads_: a stream of one task starts none.
  void start_helpers() {
    const std::size_t wanted = std::min<std::size_t>(threads_, count_ > 0 ? count_ - 1 : 0);
    if (helpers_.size() >= wanted || cannot_start_) return;
    try {
      platform::with_signals_blocked([&] {
        while (helpers_.size() < wanted) helpers_.emplace_back([this] { help(); });
      });
    } catch (const std::exception&) {  // no thread, or no memory for one
      cannot_start_ = true;  // fewer helpers: this thread takes the work they would have done
    }
  }

  void stop_helpers() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      for (std::size_t i = 0; i < slots_ && ring_; ++i) ring_[i].cancelled = true;
    }
    work_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }

  // The first task waiting, in the order of the stream; nullptr when none.
  Task* next_queued() {
    for (std::size_t i = 0; i < count_; ++i) {
      Task& t = ring_[(head_ + i) % slots_];
      if (t.state == Task::State::queued) return &t;
    }
    return nullptr;
  }

  void help() {
    EngineState local;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      Task* t = nullptr;
      work_.wait(lock, [&] { return stop_ || (t = next_queued()) != nullptr; });
      if (stop_) return;
      t->state = Task::State::running;
      lock.unlock();
      perform(*t, local, nullptr);
      lock.lock();
      t->state = Task::State::done;
      done_.notify_all();
    }
  }

  // Reads the task's bytes (the first time) and decodes its cycles into its room, or into
  // `direct` (the calling thread's output) when that is given.
  void perform(Task& t, EngineState& local, ByteSink* direct) {
    const bool helper = direct == nullptr;
    if (!t.read) {
      const std::uint64_t end =
          (t.first_bit + (t.leading ? kMinWidth : 0) + t.cycles * kCycleBits + 7) / 8;
      const std::size_t want = static_cast<std::size_t>(end - t.from);
      const std::int64_t at = origin_ + static_cast<std::int64_t>(t.from);
      const long got = helper || &s_ != &state
                           ? platform::fd_pread_plain(s_.INFILE, t.in.get(), want, at)
                           : platform::fd_pread(s_.INFILE, t.in.get(), want, at);
      t.read = true;
      t.read_ok = got >= 0;
      t.held = got > 0 ? static_cast<std::size_t>(got) : 0;
      t.complete = t.held == want;
      if (!t.complete) file_end_ = t.from + t.held;  // (or where a read failed)
    }
    t.seen.clear();
    t.capped = false;
    t.written = false;
    if (!t.read_ok) return;
    struct Into final : CycleReport {
      Task& t;
      explicit Into(Task& task) : t(task) {}
      bool seen(const CycleSeen& c) override {
        CycleSeen at = c;
        at.code_at += t.from * 8;
        t.seen.push_back(at);
        return !t.cancelled.load(std::memory_order_relaxed);
      }
    } into(t);
    MemoryCycles job{t.in.get(), t.held,      !t.complete, t.first_bit - t.from * 8,
                     t.leading,  t.out.get(), cap_,        t.cycles};
    if (direct != nullptr && (t.complete || at_file_end(t))) {
      job.sink = direct;
      t.written = true;
    }
    if (!decode_in_memory(local, job, into)) t.capped = true;
  }

  // Whether the file ends where the task's short read ended (nothing more comes there).
  bool at_file_end(const Task& t) const {
    std::uint8_t probe = 0;
    const std::int64_t at = origin_ + static_cast<std::int64_t>(t.from + t.held);
    return (&s_ == &state ? platform::fd_pread(s_.INFILE, &probe, 1, at)
                          : platform::fd_pread_plain(s_.INFILE, &probe, 1, at)) == 0;
  }

  // The output of the calling thread, for the bytes of the task it decodes itself: they are
  // the next ones (its first cycle begins where writing stands), so they go out as they
  // come. A cycle can be cut short only by the end of the bytes read, and only when that
  // is the end of the file (at_file_end), which ends the sequential decoder's stream there
  // too.
  class Direct final : public ByteSink {
   public:
    explicit Direct(EngineState& s) : s_(s) {}
    bool put(const std::uint8_t* p, std::size_t n) override {
      try {
        write_output(p, n, s_);
        return true;
      } catch (const DiskErrorUnwind&) {
        failed = true;  // reported: the failure exit goes on once the decoder has returned
        return false;
      }
    }
    bool failed = false;

   private:
    EngineState& s_;
  };

  // --- the calling thread -----------------------------------------------------------

  // Predicts pieces of work while there is room, from where the prediction stands.
  void top_up() {
    if (count_ == 0) {
      next_ = cur_;
      next_leading_ = cur_leading_;
    }
    while (count_ < slots_ && next_ < limit_bits_ &&
           next_ / 8 < file_end_.load(std::memory_order_relaxed)) {
      Task& t = ring_[(head_ + count_) % slots_];
      if (!t.in && !make_room(t)) break;  // no memory for more tasks in flight
      t.first_bit = next_;
      t.leading = next_leading_;
      t.cycles = 0;
      while (t.cycles < kTaskCycles && next_ < limit_bits_) {
        next_ = after(next_, next_leading_);
        next_leading_ = false;
        ++t.cycles;
      }
      t.from = t.first_bit / 8;
      t.read = false;
      t.seen.clear();
      t.cancelled = false;
      {
        std::lock_guard<std::mutex> lock(m_);
        t.state = Task::State::queued;
        ++count_;
      }
      work_.notify_one();
    }
    start_helpers();
  }

  // A slot's room, made at its first use; false when there is no memory for it.
  bool make_room(Task& t) {
    try {
      t.seen.reserve(kTaskCycles);
    } catch (const std::bad_alloc&) {
      return false;
    }
    t.out.reset(new (std::nothrow) std::uint8_t[cap_]);
    if (t.out) t.in.reset(new (std::nothrow) std::uint8_t[kTaskInput]);
    return t.in != nullptr;
  }

  // Waits for the first task, or runs it here when no helper has begun it.
  void take_head() {
    Task& t = head();
    std::unique_lock<std::mutex> lock(m_);
    if (t.state == Task::State::queued) {
      t.state = Task::State::running;
      lock.unlock();
      Direct direct(s_);
      perform(t, local_, &direct);
      if (direct.failed) throw DiskErrorUnwind{};
      lock.lock();
      t.state = Task::State::done;
      return;
    }
    done_.wait(lock, [&] { return t.state == Task::State::done; });
  }

  void pop_head() {
    std::lock_guard<std::mutex> lock(m_);
    head().state = Task::State::idle;
    head_ = (head_ + 1) % slots_;
    --count_;
  }

  void requeue_head() {
    {
      std::lock_guard<std::mutex> lock(m_);
      head().state = Task::State::queued;
    }
    work_.notify_one();
  }

  // Every prediction is wrong from here on: the tasks go, those running once they stop.
  void drop_all() {
    std::unique_lock<std::mutex> lock(m_);
    for (std::size_t i = 0; i < count_; ++i) {
      Task& t = ring_[(head_ + i) % slots_];
      t.cancelled = true;
      if (t.state == Task::State::queued) t.state = Task::State::idle;
    }
    done_.wait(lock, [&] {
      for (std::size_t i = 0; i < count_; ++i) {
        if (ring_[(head_ + i) % slots_].state == Task::State::running) return false;
      }
      return true;
    });
    for (std::size_t i = 0; i < count_; ++i) ring_[(head_ + i) % slots_].state = Task::State::idle;
    count_ = 0;
  }

  // The cycle `c` that began at cur_, its bytes written: the totals, the read model, the
  // log, and where the next cycle begins. False when the stream has ended.
  bool settle(const CycleSeen& c) {
    crc_ = crc16_combine(crc_, c.crc, c.size);
    model_.cycle(cur_, cur_leading_, c.code_at);
    if (log_ != nullptr) log_->cycle(cur_, cur_leading_, c, out_at_);
    out_at_ += c.size;
    if (c.how == CycleEnd::end) {
      s_.stream_bits = stream_end_bit(c);
      s_.input_ended = c.starved;
      return false;
    }
    cur_ = c.code_at + c.width;
    cur_leading_ = false;
    if (c.how == CycleEnd::clear) drop_all();  // predicted anew from cur_ by top_up
    return true;
  }

  // Writes the cycles the first task decoded, up to the first that is not full. False
  // when the stream has ended.
  bool consume_head() {
    Task& t = head();
    if (t.read_ok && t.from <= covered_ && t.from + t.held > covered_) {
      covered_ = t.from + t.held;
      covered_to_end_ = !t.complete;
    }
    // The cycles up to the first that is not full, in one write. A cycle a helper found cut
    // by the end of the bytes read (which ought to be the end of the file) is decoded again
    // by the calling thread, from the file.
    std::size_t n = 0;
    std::size_t bytes = 0;
    while (n < t.seen.size() && (t.written || !t.seen[n].starved)) {
      bytes += static_cast<std::size_t>(t.seen[n].size);
      if (t.seen[n++].how != CycleEnd::full) break;
    }
    if (bytes > 0 && !t.written) write_output(t.out.get(), bytes, s_);
    for (std::size_t i = 0; i < n; ++i) {
      const CycleSeen c = t.seen[i];
      const bool full = c.how == CycleEnd::full;
      if (full) t.skip_one();
      if (!settle(c)) return false;
      if (!full) return true;  // the tasks went with the prediction
    }
    if (n < t.seen.size()) return stream_one();
    if (t.cycles == 0) {
      pop_head();
    } else if (!t.read_ok || (t.capped && t.seen.empty())) {
      return stream_one();  // a cycle that could not be read or held there
    } else {
      requeue_head();  // the rest of its cycles, with all of its room
    }
    return true;
  }

  // Decodes the cycle at cur_ on this thread as the sequential decoder does, from the
  // file, writing as it goes; its window starts where that decoder's would stand.
  bool stream_one() {
    OneCycle one;
    const std::uint64_t base = model_.base;
    const std::int64_t read_before = s_.bytes_read;
    s_.in_at = origin_ + static_cast<std::int64_t>(base);
    DECODE_CYCLES(s_, static_cast<std::uint32_t>(cur_ - base * 8), cur_leading_, 1, one);
    const auto read = static_cast<std::uint64_t>(s_.bytes_read - read_before);
    if (base <= covered_ && base + read > covered_) {
      covered_ = base + read;
      covered_to_end_ = false;  // not known: settle_reads looks
    }
    CycleSeen c = one.cycle;
    c.code_at += base * 8;
    if (count_ > 0 && head().first_bit == cur_ && c.how == CycleEnd::full) {
      Task& t = head();
      t.skip_one();
      if (t.cycles == 0) {
        pop_head();
      } else if (t.read_ok) {
        requeue_head();
      }
    }
    return settle(c);
  }

  // The sequential decoder read every byte up to the model's window end (or the file's
  // end): what this thread and the helpers have not read yet of those is read here, so
  // that a read it would have failed fails here too, and bytes_read is what it read.
  void settle_reads() {
    const std::uint64_t need = model_.base + kBufSize;
    std::uint8_t scratch[4096];
    while (covered_ < need && !covered_to_end_) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(need - covered_, sizeof scratch));
      s_.in_at = origin_ + static_cast<std::int64_t>(covered_);
      const std::size_t got = read_input(scratch, want, s_);
      covered_ += got;
      covered_to_end_ = got < want;
    }
    s_.bytes_read = static_cast<std::int64_t>(std::min(covered_, need));
  }

  EngineState& s_;
  CycleLog* log_;
  const std::int64_t origin_;
  const std::uint64_t limit_bits_;  // no cycle is predicted to begin here or later
  const std::size_t slots_;
  const std::size_t cap_;
  const unsigned threads_;
  EngineState local_;  // this thread's decoding of a task

  std::unique_ptr<Task[]> ring_;  // tasks in the stream's order from head_ on, count_ of them
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::mutex m_;
  std::condition_variable work_;  // a task queued, or stop_
  std::condition_variable done_;  // a task done
  bool stop_ = false;
  bool cannot_start_ = false;  // a thread could not be started: no more are tried
  // Where a task's read came back short: no task is predicted from there on.
  std::atomic<std::uint64_t> file_end_{UINT64_MAX};
  std::vector<std::thread> helpers_;

  std::uint64_t cur_ = 0;  // where the next cycle to write begins
  bool cur_leading_ = true;
  std::uint64_t next_ = 0;  // where the next prediction begins
  bool next_leading_ = true;
  ReadModel model_;
  std::uint64_t covered_ = 0;    // every byte before it has been read
  bool covered_to_end_ = false;  // and the file ends there
  std::uint16_t crc_ = 0;
  std::uint64_t out_at_ = 0;
};

// Streams shorter than this are restored as by decompress_file_at: the helpers would not
// pay for their start (docs/benchmarks.md).
inline constexpr std::int64_t kParallelFrom = 384 * 1024;

}  // namespace

void drive_restore(EngineState& s, const DriveSetup& setup) {
  Driver d(s, setup);
  if (!d.ready()) {
    DECODE(s);  // no room for the helpers' pieces: the sequential decoder alone
    return;
  }
  d.run();
}

}  // namespace vyko::engine

namespace vyko {

bool DescriptorSink::put(const std::uint8_t* p, std::size_t n) {
  if (fd_ == kDiscardOutput) return true;
  const long put = platform::fd_write(fd_, p, n);
  return put >= 0 && static_cast<std::size_t>(put) == n;
}

std::uint16_t decompress_to_sink(int INFILE, ByteSink& out, std::int32_t ABSOFST, RETURNREC* RP,
                                 void* HASHSG, std::uint16_t LZWTYPE, const RestoreOptions& options,
                                 RestoreOutcome* outcome) {
  engine::EngineState& s = engine::state;
  try {
    engine::begin_call(s, INFILE, -1, ABSOFST, RP, HASHSG, LZWTYPE);
    if (ABSOFST < 0) engine::DISKERROR(s);
    s.in_at = ABSOFST;
    s.out_sink = &out;
    const std::int64_t from =
        options.parallel_from >= 0 ? options.parallel_from : engine::kParallelFrom;
    const bool small = options.stream_size >= 0 && options.stream_size < from;
    if (options.threads == 0 || LZWTYPE != LZWBITS || small) {
      engine::DECODE(s);
    } else {
      engine::DriveSetup setup;
      setup.threads = options.threads;
      setup.stream_size = options.stream_size;
      setup.held_cap = options.held_cap;
      engine::drive_restore(s, setup);
    }
    s.out_sink = nullptr;
    RP->FILECRC = s.CRCVALUE;
    RP->FILESIZE = static_cast<std::int32_t>(s.BYTESOUT);
    if (outcome != nullptr) *outcome = {s.stream_bits, s.input_ended};
    return kEngineOk;
  } catch (const engine::DiskErrorUnwind&) {
    s.out_sink = nullptr;
    return 0;
  }
}

}  // namespace vyko
