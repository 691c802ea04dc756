#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/files/files.h"

// What the helper threads of the add and restore commands may use: files they open
// themselves (read with fd_read_plain), the identity of an open file, signal masking, and
// how many helpers to start.
namespace vyko::platform {

/// A file a helper opened, and its status as the open found it.
struct HelperFile {
  int fd = -1;
  ContentIdentity status;
};
/// Opens a regular file read-only for a helper, with its status: nothing when it cannot be
/// opened, is not a regular file, or changed so recently that a further change might leave
/// its change time as it is.
std::optional<HelperFile> helper_open(const std::string& host_path);
/// Closes a descriptor of helper_open.
void helper_close(int fd);
/// The identity of an open file, or nothing when its status cannot be read or its last
/// change is so recent that a further one might leave its change time unchanged.
std::optional<ContentIdentity> helper_identity(int fd);
/// The DOS attribute bits of the file open in `fd` whose status is `status`, as
/// attributes_of_open gives them.
std::uint16_t helper_attributes(int fd, const ContentIdentity& status);
/// True when a status of a file on device `dev` (`host_path` is one) shows every change of
/// its content: a local file system. For the main thread, before helpers rely on it.
bool status_shows_changes(std::uint64_t dev, const std::string& host_path);
/// Runs `start` (which starts helper threads) with every signal blocked in the calling
/// thread, then gives that thread its mask back, also when `start` throws. The threads
/// started inherit the full mask, so no signal reaches them, not even at their first
/// instruction; one that comes meanwhile waits for the calling thread.
void with_signals_blocked(const std::function<void()>& start);
/// Helper threads for a command: the value of VYKO_THREADS (0 to 16), otherwise
/// one less than the processors this process may run on, at most 4. (The fault tests set
/// VYKO_THREADS=0, so that the reads and writes they count are the main thread's.)
unsigned helper_thread_count();

}  // namespace vyko::platform
