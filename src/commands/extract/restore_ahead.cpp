#include "commands/extract/restore_ahead.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

#include "commands/shared/entry/verdict.h"
#include "platform/files/fd_io.h"
#include "platform/files/helper_threads.h"
#include "platform/process/clock.h"

namespace vyko {
namespace {

// The decoder reads up to this far beyond the code it takes, so that much of the archive
// behind an entry's data is given to it too (or the archive's end).
inline constexpr std::int64_t kDecoderReach = 8192;
// The helper's window on the archive: a header, the largest data and the decoder's reach.
inline constexpr std::size_t kReadBytes =
    kHeaderBytes + RestoreAhead::kMaxEntry + kDecoderReach + 8192;
// How long a side watches the other's moves before it sleeps, in nanoseconds: longer than
// the command takes for a small entry, even when it is traced.
inline constexpr std::int64_t kWatch = 2'000'000;

// A sound small compressed entry of an archive `size` bytes long, by the one header check.
bool restorable_ahead(const FILEHEADER& h, std::int64_t at, std::int64_t size) {
  return check_header(h, at, size).verdict == Verdict::sound && h.COMPRESSTYPE == COMPRESSED &&
         h.ORIGFILESIZE <= RestoreAhead::kMaxEntry && h.COMPFILESIZE <= RestoreAhead::kMaxEntry;
}

// Watches `moves` for up to kWatch: true once it differs from `seen`.
bool moved_soon(const std::atomic<std::uint64_t>& moves, std::uint64_t seen) {
  const std::int64_t start = platform::steady_nanos();
  for (unsigned i = 1;; ++i) {
    if (moves.load(std::memory_order_acquire) != seen) return true;
    if (i % 64 == 0) {
      const std::int64_t now = platform::steady_nanos();
      if (start < 0 || now < 0 || now - start > kWatch) return false;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// Takes the lock, trying a while before it sleeps for it: the other side holds it only
// for a moment, and a sleep and its wake-up cost far more.
void acquire(std::unique_lock<std::mutex>& lock) {
  for (unsigned i = 0; i < 4096; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

}  // namespace

RestoreAhead::RestoreAhead(int fd, std::int64_t size, unsigned threads) : fd_(fd), size_(size) {
  if (threads == 0 || fd < 0 || size <= 0) return;
  ring_.reset(new (std::nothrow) std::uint8_t[kRingBytes]);
  read_.reset(new (std::nothrow) std::uint8_t[kReadBytes]);
  if (!ring_ || !read_) return;
  try {
    // The helper starts with every signal blocked: a break always reaches this thread.
    platform::with_signals_blocked([this] { helper_ = std::thread([this] { run(); }); });
  } catch (const std::system_error&) {
    return;  // no helper: the command restores every entry itself
  }
  // A new thread starts on its parent's processor. The command sleeps until it runs, and
  // wakes where a processor is free: the two then work side by side from the first entry.
  std::unique_lock<std::mutex> lock(m_);
  command_cv_.wait(lock, [this] { return started_; });
}

RestoreAhead::~RestoreAhead() {
  stop();
}

void RestoreAhead::stop() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
    command_moves_.fetch_add(1, std::memory_order_release);
  }
  helper_cv_.notify_all();
  helper_.join();
}

void RestoreAhead::command_moved() {
  command_moves_.fetch_add(1, std::memory_order_release);
  if (helper_sleeps_) helper_cv_.notify_one();
}

bool RestoreAhead::helper_waits(std::unique_lock<std::mutex>& lock, bool soon) {
  const std::uint64_t seen = command_moves_.load(std::memory_order_acquire);
  if (soon) {
    lock.unlock();
    const bool moved = moved_soon(command_moves_, seen);
    acquire(lock);
    if (moved) return !stopping_;
  }
  helper_sleeps_ = true;
  helper_cv_.wait(lock,
                  [this, seen] { return command_moves_.load(std::memory_order_acquire) != seen; });
  helper_sleeps_ = false;
  return !stopping_;
}

void RestoreAhead::command_waits(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t seen = helper_moves_.load(std::memory_order_acquire);
  lock.unlock();
  const bool moved = moved_soon(helper_moves_, seen);
  acquire(lock);
  if (moved) return;
  command_sleeps_ = true;
  command_cv_.wait(lock,
                   [this, seen] { return helper_moves_.load(std::memory_order_acquire) != seen; });
  command_sleeps_ = false;
}

void RestoreAhead::helper_moved() {
  helper_moves_.fetch_add(1, std::memory_order_release);
  if (command_sleeps_) command_cv_.notify_one();
}

bool RestoreAhead::hold(std::int64_t from, std::int64_t to) {
  if (from >= read_at_ && to <= read_at_ + static_cast<std::int64_t>(read_valid_)) return true;
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(kReadBytes), size_ - from));
  read_at_ = from;
  const long got = platform::fd_pread_plain(fd_, read_.get(), want, from);
  read_valid_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  return to <= read_at_ + static_cast<std::int64_t>(read_valid_);
}

bool RestoreAhead::room_for(std::size_t n, std::size_t& offset) const {
  const Slot* first = nullptr;
  const Slot* last = nullptr;
  for (const Slot& s : slots_) {
    if (!s.made) continue;
    if (first == nullptr) first = &s;
    last = &s;
  }
  if (first == nullptr) {
    offset = 0;
    return true;
  }
  // The bytes held run from the first made slot to the end of the last, perhaps wrapping
  // round; a byte is left between their end and their start, so that full and empty
  // differ.
  const std::size_t begin = first->offset;
  const std::size_t end = last->offset + static_cast<std::size_t>(last->record.FILESIZE);
  if (begin <= end) {
    if (kRingBytes - end >= n) {
      offset = end;
      return true;
    }
    if (begin > n) {
      offset = 0;
      return true;
    }
  } else if (begin - end > n) {
    offset = end;
    return true;
  }
  return false;
}

void RestoreAhead::drop_front() {
  slots_.pop_front();
}

void RestoreAhead::run() {
  {
    std::lock_guard<std::mutex> lock(m_);
    started_ = true;
  }
  command_cv_.notify_one();
  try {
    walk();
  } catch (const std::bad_alloc&) {
    // No room for one more slot: the command restores the rest itself.
  }
  std::unique_lock<std::mutex> lock(m_, std::defer_lock);
  acquire(lock);
  finished_ = true;
  helper_moved();
}

void RestoreAhead::walk() {
  std::int64_t at = 0;
  while (at < size_) {
    helper_at_.store(at, std::memory_order_release);
    const std::int64_t header_end = at + static_cast<std::int64_t>(kHeaderBytes);
    if (header_end > size_ || !hold(at, header_end)) break;
    const FILEHEADER h = decode_header(read_.get() + (at - read_at_));
    if (!has_valid_signature(h)) break;
    const std::optional<std::int64_t> next =
        next_header_position(at, static_cast<std::int64_t>(kHeaderBytes), h.COMPFILESIZE);
    // A large entry takes the command a while: a helper waiting for it sleeps at once.
    const bool small = h.ORIGFILESIZE >= 0 && h.ORIGFILESIZE <= kMaxEntry && h.COMPFILESIZE >= 0 &&
                       h.COMPFILESIZE <= kMaxEntry;

    Slot slot;
    slot.at = at;
    slot.type = h.COMPRESSTYPE;
    slot.orig = h.ORIGFILESIZE;
    slot.comp = h.COMPFILESIZE;
    std::unique_lock<std::mutex> lock(m_, std::defer_lock);
    acquire(lock);
    if (!settle(h, slot, lock)) return;
    slots_.push_back(slot);
    helper_moved();
    while (slot.waits && passed_ < at) {
      if (!helper_waits(lock, small)) return;
    }
    if (!next) break;
    at = *next;
  }
}

bool RestoreAhead::settle(const FILEHEADER& h, Slot& slot, std::unique_lock<std::mutex>& lock) {
  const std::int64_t at = slot.at;
  for (;;) {
    if (stopping_) return false;
    // An entry the command has passed, or restores itself, is not restored here; nothing
    // is decoded until the command is past the latter.
    if (at <= passed_ || at == claimed_) {
      slot.waits = at > passed_;
      return true;
    }
    // Nothing is decoded while the command restores an entry itself, nor without room.
    const bool room = slots_.size() < kMaxSlots &&
                      (!restorable_ahead(h, at, size_) ||
                       room_for(static_cast<std::size_t>(h.ORIGFILESIZE), slot.offset));
    if (claimed_ <= passed_ && room) {
      if (restorable_ahead(h, at, size_)) decode_slot(h, slot, lock);
      // A compressed entry not restored here is the command's to restore: nothing is
      // decoded here until it is past it.
      slot.waits = !slot.made && h.COMPRESSTYPE == COMPRESSED;
      return true;
    }
    if (!helper_waits(lock, true)) return false;
  }
}

void RestoreAhead::decode_slot(const FILEHEADER& h, Slot& slot,
                               std::unique_lock<std::mutex>& lock) {
  busy_ = true;
  lock.unlock();
  // The data and what the decoder may read behind it, up to the archive's end.
  const std::int64_t data = slot.at + static_cast<std::int64_t>(kHeaderBytes);
  const std::int64_t end = std::min(size_, data + h.COMPFILESIZE + kDecoderReach);
  if (hold(data, end)) {
    slot.made =
        decompress_in_memory(read_.get() + (data - read_at_), static_cast<std::size_t>(end - data),
                             end == size_, ring_.get() + slot.offset,
                             static_cast<std::size_t>(h.ORIGFILESIZE), &slot.record,
                             &slot.outcome) == kEngineOk;
  }
  acquire(lock);
  busy_ = false;
}

const RestoredAhead* RestoreAhead::take(std::int64_t CURLOC, const FILEHEADER& FILEHDR) {
  if (!helper_.joinable()) return nullptr;
  std::unique_lock<std::mutex> lock(m_, std::defer_lock);
  acquire(lock);
  // Everything before CURLOC is behind the command.
  passed_ = std::max(passed_, CURLOC - 1);
  command_moved();
  for (;;) {
    while (!slots_.empty() && slots_.front().at < CURLOC) drop_front();
    if (!slots_.empty() || finished_) break;
    // A helper at work on this entry, or decoding, is done soon.
    if (!busy_ && helper_at_.load(std::memory_order_acquire) != CURLOC) break;
    command_waits(lock);
  }
  if (!slots_.empty()) {
    const Slot& s = slots_.front();
    if (s.at == CURLOC && s.type == FILEHDR.COMPRESSTYPE && s.orig == FILEHDR.ORIGFILESIZE &&
        s.comp == FILEHDR.COMPFILESIZE) {
      if (s.made) {
        current_.bytes = ring_.get() + s.offset;
        current_.record = s.record;
        current_.outcome = s.outcome;
        return &current_;
      }
      return nullptr;  // a compressed one the helper waits on, or a stored one
    }
    // The helper read the chain otherwise than the command: it stops here.
    lock.unlock();
    stop();
    return nullptr;
  }
  // The helper is not there yet (or walks no further): the command restores this entry
  // itself, and nothing is decoded there until it is past it.
  if (FILEHDR.COMPRESSTYPE == COMPRESSED) claimed_ = CURLOC;
  return nullptr;
}

void RestoreAhead::passed(std::int64_t CURLOC) {
  if (!helper_.joinable()) return;
  std::unique_lock<std::mutex> lock(m_, std::defer_lock);
  acquire(lock);
  passed_ = std::max(passed_, CURLOC);
  if (!slots_.empty() && slots_.front().at == CURLOC) drop_front();
  command_moved();
}

}  // namespace vyko
