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
#include "platform/files/files.h"
#include "platform/files/helper_threads.h"

// Compression ahead of the add command: helper threads read and compress the next small
// files the command will take into memory, so that when it comes to one it only writes the
// entry. A helper keeps a stream only when the file did not change from its open to the end
// of its reading (same device, inode, size, modification and change time); the entry then
// holds the file as it was at that moment, with the status and attributes read through that
// open. Otherwise, and for files too large to be held, the command opens and compresses the
// file itself. The archive comes out byte for byte the same either way.
//
// The helpers run up to kMaxAhead files (and kHeldBytes of streams) ahead of the command and
// then sleep until it has taken half of them; a command that has to wait for its file
// compresses a later one meanwhile, as a helper would.
namespace vyko {

/// A stream made ahead, the record the engine gave for it, and the file it was made of.
struct MadeStream {
  std::unique_ptr<std::uint8_t[]> bytes;  // `lead` zero bytes, then record.FILESIZE of stream
  std::size_t lead = 0;
  RETURNREC record;
  CompressOutcome outcome;           // cut short: longer than the file, which is stored instead
  platform::ContentIdentity status;  // of the file read, unchanged while it was read
  std::uint16_t attributes = 0;      // its DOS attribute bits
};

class AddAhead {
 public:
  /// Files larger than this are left to the command (the streams held stay small).
  static constexpr std::int64_t kMaxFile = 128 * 1024;
  /// Files the helpers may run ahead of the command.
  static constexpr std::size_t kMaxAhead = 64;
  /// Room the streams held ahead of the command may take.
  static constexpr std::int64_t kHeldBytes = 1024 * 1024;

  /// A file a helper may compress: its host path, and the device and size the search saw
  /// (a file found on another device is left to the command).
  struct Source {
    std::string path;
    std::uint64_t dev = 0;
    std::int64_t size = 0;
  };

  /// `count` files the command will take, in its order; `source_of(i)` is file i, or
  /// nothing for one not to be compressed ahead. It is called from the helper threads too,
  /// so it may read only what stays unchanged while this object lives. Starts `threads`
  /// helpers (none for 0). Each stream is held behind `lead` zero bytes, so that the
  /// command writes what goes in front of it in the same write.
  AddAhead(std::size_t count, std::function<std::optional<Source>(std::size_t)> source_of,
           std::uint16_t lzwtype, unsigned threads, std::size_t lead = 0);
  /// Stops the helpers and waits for them.
  ~AddAhead();
  AddAhead(const AddAhead&) = delete;
  AddAhead& operator=(const AddAhead&) = delete;

  /// The command moves on to file `index` of the list; what lies before it is dropped.
  void begin(std::size_t index);
  /// The stream of the current file, when one was made; waits for a helper that has begun
  /// it (one not begun yet is left to the command).
  std::optional<MadeStream> take();
  /// Waits until the helpers have nothing left to do ahead of the command's file (for
  /// tests: then what was made is settled).
  void wait_idle();

 private:
  enum class State : std::uint8_t { queued, running, done, failed, claimed };
  struct Job {  // small: there is one per file of the command
    State state = State::queued;
    std::int64_t room = 0;             // bytes its stream may take
    std::unique_ptr<MadeStream> made;  // while done
  };

  bool may_start(std::size_t i) const;
  bool has_work() const;
  bool run_one(std::unique_lock<std::mutex>& lock);
  void work();
  std::unique_ptr<MadeStream> make(const Source& source) const;

  std::function<std::optional<Source>(std::size_t)> source_of_;
  std::uint16_t lzwtype_;
  std::size_t lead_;
  std::vector<Job> jobs_;
  std::size_t current_ = 0;  // the command's file
  std::size_t next_ = 0;     // the next job a helper looks at
  std::int64_t held_ = 0;    // room of the jobs running and done
  unsigned sleeping_ = 0;    // helpers waiting for work
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;  // a job's state changed: the command waits on it
  std::condition_variable work_;     // a job for the helpers: they wait on it
  std::vector<std::thread> helpers_;
};

}  // namespace vyko
