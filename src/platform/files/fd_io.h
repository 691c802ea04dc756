#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Descriptor I/O, the "DOS handle" services the engine uses. A full disk (ENOSPC,
// EFBIG) is a short write with no error, as on DOS. EINTR is retried.
namespace vyko::platform {

/// Reads up to n bytes; the count read (0 at end), or -1 on failure.
long fd_read(int fd, void* buf, std::size_t n);
/// fd_read without the console flush, so that a helper thread may read beside the main
/// thread.
long fd_read_plain(int fd, void* buf, std::size_t n);
/// One read of up to n bytes (the count the host gives, 0 at end), or -1 on failure; for
/// a reader that takes blocks of any length. `flush`: the console text goes out first, as
/// with fd_read (a helper thread passes false, as it would call fd_read_plain).
long fd_read_once(int fd, void* buf, std::size_t n, bool flush);
/// Writes up to n bytes; the count written (short on a full disk), or -1 on failure.
long fd_write(int fd, const void* buf, std::size_t n);
/// fd_read and fd_write at `pos` from the start of the file, which leaves the file's
/// position where it was.
long fd_pread(int fd, void* buf, std::size_t n, std::int64_t pos);
long fd_pwrite(int fd, const void* buf, std::size_t n, std::int64_t pos);
/// fd_pread straight to the host, without the console flush and the read window, so that a
/// helper thread may read beside the main thread.
long fd_pread_plain(int fd, void* buf, std::size_t n, std::int64_t pos);
/// A failed read, write or seek on a descriptor: which, and the host's errno (ENOSPC or
/// EFBIG for a write a full disk cut short).
struct TransferFailure {
  int fd = -1;
  int host_errno = 0;  // 0: none failed
};
/// This thread's last failed transfer since the last call, and forgets it.
TransferFailure take_transfer_failure();
/// take_transfer_failure's errno alone.
int take_transfer_errno();
/// Why the last short write stopped ("the disk is full", "the file-size limit is
/// reached"), and forgets it (take_transfer_errno); empty when no write stopped so.
std::string take_short_write_reason();
/// Seeks to `pos` from the start of the file; false on failure.
bool fd_seek(int fd, std::int64_t pos);

}  // namespace vyko::platform
