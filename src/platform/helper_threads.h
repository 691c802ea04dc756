#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/files.h"

// What the helper threads of the add command may use: files they open themselves (read
// with fd_read_plain), the identity of an open file, signal masking, and how many helpers
// to start.
namespace vyko::platform {

/// Opens a regular file read-only for a helper; -1 when it cannot be opened or is not a
/// regular file.
int helper_open(const std::string& host_path);
/// Closes a descriptor of helper_open.
void helper_close(int fd);
/// The identity of an open file, or nothing when its status cannot be read or its last
/// change is so recent that a further one might leave its change time unchanged.
std::optional<ContentIdentity> helper_identity(int fd);
/// True when `status`, just read of the file the main thread has open in `fd`, can be
/// trusted to show any change of its content (a regular file on a local file system).
bool status_is_trusted(const ContentIdentity& status, int fd);
/// Runs `start` (which starts helper threads) with every signal blocked in the calling
/// thread, then gives that thread its mask back, also when `start` throws. The threads
/// started inherit the full mask, so no signal reaches them, not even at their first
/// instruction; one that comes meanwhile waits for the calling thread.
void with_signals_blocked(const std::function<void()>& start);
/// Helper threads for the add command: the value of VYKO_THREADS (0 to 16), otherwise
/// one less than the processors this process may run on, at most 4. (The fault tests set
/// VYKO_THREADS=0, so that the reads and writes they count are the main thread's.)
unsigned helper_thread_count();

}  // namespace vyko::platform
