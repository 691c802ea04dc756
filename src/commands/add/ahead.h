#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform/helper_threads.h"

// Compression ahead of the add command: helper threads compress the next few files the
// command will take into memory, so that when it comes to one it only writes the stream.
// A stream is used only for the very file the command has open, unchanged since the
// helper read it (same device, inode, size, modification and change time); otherwise,
// and for files too large to be held, the command compresses the file itself. The
// archive comes out byte for byte the same either way.
namespace vyko {

/// A stream made ahead, and the record the engine gave for it.
struct MadeStream {
  std::unique_ptr<std::uint8_t[]> bytes;  // record.FILESIZE bytes of stream
  RETURNREC record;
  CompressOutcome outcome;  // cut short: longer than the file, which is stored instead
};

class AddAhead {
 public:
  /// Files larger than this are left to the command (the streams held stay small).
  static constexpr std::int64_t kMaxFile = 128 * 1024;

  /// `count` files the command will take, in its order; `path_of(i)` is the host path of
  /// file i, or empty for one not to be compressed ahead. It is called from the helper
  /// threads too, so it may read only what stays unchanged while this object lives.
  /// Starts `threads` helpers (none for 0).
  AddAhead(std::size_t count, std::function<std::string(std::size_t)> path_of,
           std::uint16_t lzwtype, unsigned threads);
  /// Stops the helpers and waits for them.
  ~AddAhead();
  AddAhead(const AddAhead&) = delete;
  AddAhead& operator=(const AddAhead&) = delete;

  /// The command moves on to file `index` of the list; what lies before it is dropped.
  void begin(std::size_t index);
  /// The stream of the current file, when one was made from exactly the file open on
  /// `fd`, whose status the command read as `seen` when it opened it; waits for a helper
  /// that has begun it (one not begun yet is left to the command, with no waiting).
  std::optional<MadeStream> take(int fd, const platform::ContentIdentity& seen);
  /// Waits until the helpers have nothing left to do in the window ahead of the command's
  /// file (for tests: then what was made is settled).
  void wait_idle();

 private:
  enum class State : std::uint8_t { queued, running, done, failed, claimed };
  struct Made {
    platform::ContentIdentity identity;  // of the file the helper read
    MadeStream stream;
  };
  struct Job {  // small: there is one per file of the command
    State state = State::queued;
    std::unique_ptr<Made> made;  // while done
  };

  void work();
  std::unique_ptr<Made> make(const std::string& path) const;

  std::function<std::string(std::size_t)> path_of_;
  std::uint16_t lzwtype_;
  std::vector<Job> jobs_;
  std::size_t window_;       // jobs a helper may run ahead of the current one
  std::size_t current_ = 0;  // the command's file
  std::size_t next_ = 0;     // the next job a helper looks at
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;  // a job's state changed: the command waits on it
  std::condition_variable work_;     // a job for the helpers: they wait on it
  std::vector<std::thread> helpers_;
};

}  // namespace vyko
