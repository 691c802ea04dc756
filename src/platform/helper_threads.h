#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the helper threads of the add command may use: files they open themselves (read
// with fd_read_plain), the identity of an open file, signal masking, and how many helpers
// to start.
namespace vyko::platform {

/// Enough of an open file's status to tell that it is the same file with the same
/// content: device, inode, size, and the modification and change times.
struct ContentIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  bool operator==(const ContentIdentity&) const = default;
};

/// Opens a regular file read-only for a helper; -1 when it cannot be opened or is not a
/// regular file.
int helper_open(const std::string& host_path);
/// Closes a descriptor of helper_open.
void helper_close(int fd);
/// The identity of an open file, or nothing when its status cannot be read or its last
/// change is so recent that a further one might leave its change time unchanged.
std::optional<ContentIdentity> helper_identity(int fd);
/// The identity of a file the main thread has open, but only where a change of content
/// always shows in its status (local file systems); nothing otherwise.
std::optional<ContentIdentity> trusted_identity(int fd);
/// Keeps every signal away from the calling thread, so that the main thread gets them.
void block_signals_in_this_thread();
/// Helper threads for the add command: the value of VYKO_THREADS (0 to 16), otherwise
/// one less than the processors this process may run on, at most 4; 0 while a fault
/// is being injected, so that the reads and writes counted are the main thread's.
unsigned helper_thread_count();

}  // namespace vyko::platform
