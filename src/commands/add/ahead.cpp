#include "commands/add/ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace vyko {

AddAhead::AddAhead(std::size_t count, std::function<std::string(std::size_t)> path_of,
                   std::uint16_t lzwtype, unsigned threads)
    : path_of_(std::move(path_of)), lzwtype_(lzwtype), jobs_(count), window_(threads + 1) {
  for (std::size_t i = 0; i < count; ++i) {
    if (path_of_(i).empty()) jobs_[i].state = State::claimed;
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
  std::size_t opened = 0;
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = current_; i < index && i < jobs_.size(); ++i) {
      Job& job = jobs_[i];
      if (job.state == State::running) continue;  // its helper drops what it makes
      job.state = State::claimed;
      job.made.reset();
    }
    opened = index > current_ ? index - current_ : 0;
    current_ = std::max(current_, index);
  }
  // One helper for each job the window opened (a busy one finds it when it is done): waking
  // them all at every step costs more than the work they take off the command.
  for (std::size_t i = 0; i < opened && i < helpers_.size(); ++i) work_.notify_one();
}

std::optional<MadeStream> AddAhead::take(int fd, const platform::ContentIdentity& seen) {
  std::unique_lock lock(mutex_);
  if (current_ >= jobs_.size()) return std::nullopt;
  Job& job = jobs_[current_];
  if (job.state == State::queued) job.state = State::claimed;  // not begun: no waiting
  changed_.wait(lock, [&] { return job.state != State::running; });
  if (job.state != State::done) return std::nullopt;
  job.state = State::claimed;
  const std::unique_ptr<Made> made = std::move(job.made);
  lock.unlock();
  if (!platform::status_is_trusted(seen, fd) || !(seen == made->identity)) return std::nullopt;
  return std::move(made->stream);
}

void AddAhead::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    const std::size_t end = std::min(jobs_.size(), current_ + window_);
    if (helpers_.empty()) return true;
    for (std::size_t i = current_; i < end; ++i) {
      if (jobs_[i].state == State::queued || jobs_[i].state == State::running) return false;
    }
    return true;
  });
}

void AddAhead::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] {
      next_ = std::max(next_, current_);
      return stop_ || (next_ < jobs_.size() && next_ < current_ + window_);
    });
    if (stop_) return;
    const std::size_t index = next_++;
    if (jobs_[index].state != State::queued) continue;
    jobs_[index].state = State::running;
    lock.unlock();

    std::unique_ptr<Made> made;
    try {
      made = make(path_of_(index));
    } catch (const std::bad_alloc&) {
      made.reset();  // the command compresses the file itself
    }

    lock.lock();
    Job& job = jobs_[index];
    job.state = made && index >= current_ ? State::done : State::failed;
    if (job.state == State::done) job.made = std::move(made);
    changed_.notify_all();
  }
}

std::unique_ptr<AddAhead::Made> AddAhead::make(const std::string& path) const {
  const int fd = platform::helper_open(path);
  if (fd < 0) return nullptr;
  std::unique_ptr<Made> made;
  const std::optional<platform::ContentIdentity> before = platform::helper_identity(fd);
  if (before && before->size <= kMaxFile) {
    made = std::make_unique<Made>();
    // Not cleared: only the pages the stream fills take memory.
    // A stream longer than the file is cut short: the command stores the file instead.
    const std::size_t cap =
        std::min(stream_bound(before->size), static_cast<std::size_t>(before->size) + 2);
    MadeStream& s = made->stream;
    s.bytes.reset(new std::uint8_t[cap]);
    const std::uint16_t r = compress_to_memory(fd, s.bytes.get(), cap, &s.record, lzwtype_,
                                               before->size, &s.outcome, before->size);
    const std::optional<platform::ContentIdentity> after = platform::helper_identity(fd);
    if (r == kEngineOk && after && *after == *before) {
      made->identity = *before;
    } else {
      made.reset();
    }
  }
  platform::helper_close(fd);
  return made;
}

}  // namespace vyko
