#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Files by name, as the commands use them: a file variable keeps the path it was bound
// to and its descriptor. Every operation leaves its outcome in the pending I/O result
// (io_result.h); while a result is pending, further file operations do nothing, so the
// first failure is the one a later CHECKIO reports; an operation on a closed file leaves
// 103. Names are resolved case-insensitively (an exact match first), as DOS would see the
// host file system, and '\' counts as '/'. Only regular files open: a directory, FIFO or
// device fails as access denied (5) without blocking, and so does writing a file that is
// read-only in the DOS view (no owner write permission), also for root.
namespace vyko::platform {

inline constexpr int kFileModeRead = 0;
inline constexpr int kFileModeReadWrite = 2;

// An open file as the platform last looked at it.
struct FileIdentity {
  std::uint64_t dev = 0, ino = 0;
  std::uint32_t mode = 0, uid = 0, gid = 0;  // at the real open
  std::int64_t ctime_sec = 0, ctime_nsec = 0;
};

/// Enough of an open file's status to tell that it is the same file with the same
/// content: device, inode, size, and the modification and change times; with its mode.
struct ContentIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint32_t mode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  bool operator==(const ContentIdentity&) const = default;
};

struct FileVar;
namespace detail {
// The platform layer's own bookkeeping of a file variable; the commands never see it.
struct FileBook {
  std::string host;           // the host name the last open resolved to
  FileIdentity id;            // the open file as last looked at
  bool no_dos_xattr = false;  // created anew by the last create; no attribute given since
  std::optional<ContentIdentity> opened;  // the file as its open read it
  bool exact_name = false;                // bound with NameReading::exact
};
FileBook& book(FileVar& f);
const FileBook& book(const FileVar& f);
}  // namespace detail

struct FileVar {
  std::string path;  // as bound, shown by CHECKIO; never cut
  int fd = -1;       // -1 while closed

 private:
  friend detail::FileBook& detail::book(FileVar& f);
  friend const detail::FileBook& detail::book(const FileVar& f);
  detail::FileBook book_;
};

/// How a file variable's name is read: the DOS way ('\' as '/', a drive letter, each
/// component found case-insensitively), or exactly as given, as a Unix command names its
/// files (the long options' archive).
enum class NameReading { dos, exact };
/// Binds `f` to `path` (the file stays closed), read as `reading` says.
void assign_file(FileVar& f, std::string path, NameReading reading = NameReading::dos);
/// Opens the existing file in `mode` (kFileModeRead, 1 write only, kFileModeReadWrite).
void open_existing(FileVar& f, int mode = kFileModeReadWrite);
/// Creates or empties the file (new files 0666 less the umask), open for reading and
/// writing; an existing name keeps its spelling. With `replace_link`, an existing symbolic
/// link of that name is removed first and never followed.
void create_file(FileVar& f, bool replace_link = false);
/// Reads up to n bytes at the current position. With `count`, the number read is stored
/// there and a short read is no error; without it, a short read leaves result 100.
void block_read(FileVar& f, void* buf, std::size_t n, std::size_t* count = nullptr);
/// Writes n bytes. With `count`, the number written is stored (a full disk writes
/// fewer with no error); without it, a short write leaves result 101.
void block_write(FileVar& f, const void* buf, std::size_t n, std::size_t* count = nullptr);
/// Moves to the absolute position `pos`.
void seek_file(FileVar& f, std::int64_t pos);
/// The file's size in bytes (0 after a failure).
std::int64_t file_size(FileVar& f);
/// The current position (0 after a failure).
std::int64_t file_pos(FileVar& f);
/// True when the current position is at or past the end (also after a failure).
bool at_eof(FileVar& f);
/// Cuts the file at the current position.
void truncate_here(FileVar& f);
/// The start of the first hole (a range never written, read back as zeros) at or after
/// `from` in the file open in `f`: the file's size when it has none there, -1 when the host
/// cannot tell. Moves the position there (seek before the next read or write); leaves
/// nothing pending.
std::int64_t hole_at_or_after(const FileVar& f, std::int64_t from);
/// Writes the file's data (and what is needed to read it back) to the disk (fdatasync).
/// Where the file system cannot sync a file, there is nothing to wait for: no error.
void sync_file(FileVar& f);
/// block_read and block_write (without a count: all n bytes or an error) at `pos` from the
/// start of the file; the file's position stays where it was.
void block_read_at(FileVar& f, void* buf, std::size_t n, std::int64_t pos,
                   std::size_t* count = nullptr);
/// With `count`, the number written is stored (a full disk writes fewer with no error), as
/// for block_write.
void block_write_at(FileVar& f, const void* buf, std::size_t n, std::int64_t pos,
                    std::size_t* count = nullptr);
/// Closes the file.
void close_file(FileVar& f);
/// Closes `f` when it is open, whatever is pending, and then leaves nothing pending: for
/// clean-up whose failure has nowhere to go. A closed `f` is left as it is, and so is what
/// is pending.
void close_quietly(FileVar& f);
/// Positioned reads of the file open in `f` (block_read_at, and the engine's reads of its
/// descriptor) go through a window of 64 KiB read at once, until it is closed: for a file
/// open for reading that nothing writes meanwhile (an archive a reader holds under its
/// shared lock), so that the headers and data of many small entries come in one host read.
void read_through_window(const FileVar& f);
/// The descriptor of an open file, -1 when closed.
int file_handle(const FileVar& f);
/// The identity of the file open in `f` now; nothing when it is closed or its status
/// cannot be read. Leaves nothing pending.
std::optional<ContentIdentity> content_identity(const FileVar& f);
/// The identity of the file open in `f` as its open read it (no host call); nothing when
/// `f` is closed or was made by a create. Leaves nothing pending.
std::optional<ContentIdentity> content_identity_at_open(const FileVar& f);

/// The host path an existing name resolves to (each component matched exactly, then
/// case-insensitively, the first in byte order); the name itself when nothing matches.
std::string resolve_existing(const std::string& path);
/// The host path `path` taken exactly as given ('\' a character, no drive letter), but for
/// its last component, which is found case-insensitively in its directory when no file of
/// that spelling is there (the first match in byte order): for a name the program made
/// itself, as the ".VY" it adds. `path` itself when nothing matches.
std::string spelling_in_directory(const std::string& path);
/// True when both paths name the same existing file (same device and inode).
bool same_file(const std::string& a, const std::string& b);
/// True when `path` (resolved) is a symbolic link.
bool is_symlink(const std::string& path);
/// True when `path` (resolved) is a regular file that is read-only in the DOS view (no
/// owner write permission).
bool is_read_only_file(const std::string& path);
/// Binds `f` to `path` and, when nothing answers to that name (no file, directory or link
/// of that spelling, and no other spelling of it case-insensitively), creates it as
/// create_file would: true when `f` is then open on the new empty file. Otherwise false,
/// with `f` closed and nothing pending.
bool create_if_free(FileVar& f, const std::string& path);
/// Removes the file; false on failure (no I/O result is left).
bool remove_file(const std::string& path);

// --- the archive among other processes -------------------------------------------------

enum class LockMode { none, shared, exclusive };  // none: the caller holds a lock already
/// Locks the file open in `f` against other processes: an advisory lock of the open file,
/// held while this descriptor or a duplicate of it stays open; shared for readers,
/// exclusive for the one writer. When another process holds a lock that conflicts, one
/// line on standard error says so and the call waits (a break still ends the program).
/// Where the file system has no locks, one line says so and the call goes on without.
/// Leaves nothing pending; does nothing when `f` is closed or `mode` is none.
void lock_file(const FileVar& f, LockMode mode);
/// True when `f` is open on the very file its name leads to now (same device and inode).
/// With `report`, a status that cannot be read (other than a name that leads to no file)
/// leaves its I/O result. `size`, when given, gets the open file's size as its status was
/// read (set only when it could be).
bool still_named(const FileVar& f, bool report = false, std::int64_t* size = nullptr);
/// Opens for `f`, bound to the path of a file that does not exist, a new empty file in that
/// path's directory which has no name yet: name_file gives it one, and it vanishes when it
/// is closed without. False, with nothing pending, where the host or the file system
/// cannot make such a file; any other failure leaves its I/O result.
bool create_unnamed(FileVar& f);
enum class Naming { named, name_taken, cannot };
/// Gives the unnamed file open in `f` the name `f` is bound to: named; name_taken when a
/// file of that name appeared meanwhile; cannot where the file system gives no file a
/// second name. Once named, its directory is synced, so that the name is on the disk too;
/// a failed sync leaves its I/O result pending (otherwise nothing is left pending).
Naming name_file(FileVar& f);

}  // namespace vyko::platform
