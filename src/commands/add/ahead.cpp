#include "commands/add/ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace vyko {
namespace {

// The bytes a stream of a file of `size` bytes is given: a stream longer than the file is
// cut short (the command stores the file instead).
std::int64_t room_for(std::int64_t size) {
  return static_cast<std::int64_t>(
      std::min(stream_bound(size), static_cast<std::size_t>(std::max<std::int64_t>(size, 0)) + 2));
}

}  // namespace

AddAhead::AddAhead(std::size_t count, std::function<std::optional<Source>(std::size_t)> source_of,
                   std::uint16_t lzwtype, unsigned threads, std::size_t lead)
    : source_of_(std::move(source_of)), lzwtype_(lzwtype), lead_(lead), jobs_(count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<Source> source = source_of_(i);
    if (source) {
      jobs_[i].room = room_for(source->size);
    } else {
      jobs_[i].state = State::claimed;
    }
  }
  try {
    // The helpers start with every signal blocked: a break always reaches this thread.
    platform::with_signals_blocked([&] {
      for (unsigned t = 0; t < threads; ++t) helpers_.emplace_back([this] { work(); });
    });
  } catch (const std::system_error&) {
    // Fewer helpers than asked for (or none): the command compresses the rest itself.
  }
}

AddAhead::~AddAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  work_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void AddAhead::begin(std::size_t index) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = current_; i < index && i < jobs_.size(); ++i) {
      Job& job = jobs_[i];
      if (job.state == State::running) continue;  // its helper drops what it makes
      if (job.state == State::done) held_ -= job.room;
      job.state = State::claimed;
      job.made.reset();
    }
    current_ = std::max(current_, index);
    next_ = std::max(next_, current_);
    // Sleeping helpers are woken once half of what they may run ahead is free again:
    // waking one at every step costs more than the work it takes off the command.
    wake = sleeping_ > 0 && next_ < jobs_.size() &&
           (next_ == current_ || (next_ - current_ <= kMaxAhead / 2 && held_ <= kHeldBytes / 2));
  }
  if (wake) work_.notify_all();
}

std::optional<MadeStream> AddAhead::take() {
  std::unique_lock lock(mutex_);
  if (current_ >= jobs_.size()) return std::nullopt;
  Job& job = jobs_[current_];
  if (job.state == State::queued) {  // not begun: the command's, with no waiting
    job.state = State::claimed;
    return std::nullopt;
  }
  while (job.state == State::running) {
    // Meanwhile the command compresses a later file, as a helper would.
    if (!run_one(lock)) changed_.wait(lock);
  }
  if (job.state != State::done) return std::nullopt;
  job.state = State::claimed;
  held_ -= job.room;
  const std::unique_ptr<MadeStream> made = std::move(job.made);
  return std::move(*made);
}

void AddAhead::wait_idle() {
  std::unique_lock lock(mutex_);
  if (helpers_.empty()) return;
  work_.notify_all();
  changed_.wait(lock, [&] {
    const std::size_t end = std::min(jobs_.size(), next_);
    for (std::size_t i = current_; i < end; ++i) {
      if (jobs_[i].state == State::running) return false;
    }
    return !has_work();
  });
}

// Whether job i may start: the command's own file always, a later one while the helpers
// are not too far ahead. Called with the lock held, for an i at or after current_.
bool AddAhead::may_start(std::size_t i) const {
  if (i >= jobs_.size()) return false;
  if (i == current_) return true;
  return i - current_ < kMaxAhead && held_ + jobs_[i].room <= kHeldBytes;
}

// Whether a job that may start is still queued (with the lock held).
bool AddAhead::has_work() const {
  for (std::size_t i = std::max(next_, current_); may_start(i); ++i) {
    if (jobs_[i].state == State::queued) return true;
  }
  return false;
}

// Runs the next job that may start, with the lock given up meanwhile; false when there is
// none.
bool AddAhead::run_one(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    next_ = std::max(next_, current_);
    if (!may_start(next_)) return false;
    if (jobs_[next_].state == State::queued) break;
    ++next_;
  }
  const std::size_t index = next_++;
  jobs_[index].state = State::running;
  held_ += jobs_[index].room;
  lock.unlock();

  std::unique_ptr<MadeStream> made;
  try {
    const std::optional<Source> source = source_of_(index);
    if (source) made = make(*source);
  } catch (const std::bad_alloc&) {
    made.reset();  // the command compresses the file itself
  }

  lock.lock();
  Job& job = jobs_[index];
  job.state = made && index >= current_ ? State::done : State::failed;
  if (job.state == State::done) {
    job.made = std::move(made);
  } else {
    held_ -= job.room;
  }
  changed_.notify_all();
  return true;
}

void AddAhead::work() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (run_one(lock)) continue;
    ++sleeping_;
    work_.wait(lock);
    --sleeping_;
  }
}

std::unique_ptr<MadeStream> AddAhead::make(const Source& source) const {
  const std::optional<platform::HelperFile> file = platform::helper_open(source.path);
  if (!file) return nullptr;
  std::unique_ptr<MadeStream> made;
  const platform::ContentIdentity& before = file->status;
  // Only on the device whose status was found to show every change, and small.
  if (before.dev == source.dev && before.size <= kMaxFile) {
    made = std::make_unique<MadeStream>();
    // Not cleared: only the pages the stream fills take memory.
    const auto room = static_cast<std::size_t>(room_for(before.size));
    made->bytes.reset(new std::uint8_t[lead_ + room]);
    made->lead = lead_;
    std::fill_n(made->bytes.get(), lead_, std::uint8_t{0});
    const std::uint16_t r =
        compress_to_memory(file->fd, made->bytes.get() + lead_, room, &made->record, lzwtype_,
                           before.size, &made->outcome, before.size);
    // The attributes before the last status: a change of them shows in its change time.
    if (r == kEngineOk) made->attributes = platform::helper_attributes(file->fd, before);
    const std::optional<platform::ContentIdentity> after = platform::helper_identity(file->fd);
    if (r == kEngineOk && after && *after == before) {
      made->status = before;
    } else {
      made.reset();
    }
  }
  platform::helper_close(file->fd);
  return made;
}

}  // namespace vyko
