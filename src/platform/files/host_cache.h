#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/files/files.h"

// What the platform layer remembers of the host between calls, so that a command makes
// fewer host calls: each cache is filled, trusted and dropped here (host_cache.cpp), and
// forget_host_facts() (host_facts.h) drops them all. docs/files-and-names.md ("What the
// platform remembers") has the same table.
//
// Directory listings (listing_of, listing_follows)
//   hold:    every name of at most 4 directories, by their case-folded form;
//   trusted: while the directory's modification and change times are the ones recorded,
//            and either they were older than one tick of the file system's clock when read,
//            or that tick has not passed yet; the program's own creates and removes update
//            it in place, and one made right after a lookup in the same directory takes the
//            times the next lookup finds within one clock tick as its own (no stat() for it);
//   dropped: when the times differ, or a fifth directory is read (the least recently used
//            goes).
// Local disks (on_local_disk)
//   hold:    per device, whether it holds a local disk file system (ext2/3/4, xfs, btrfs,
//            tmpfs, f2fs, overlay);
//   trusted: for the run; dropped: never during a run.
// The read window (keep_read_window, read_from_window)
//   holds:   up to 64 KiB of one file open for reading, as one host read delivered them;
//   trusted: while that descriptor stays open: it is kept only for an archive a reader
//            holds under its shared lock, which this program never writes and an add of
//            another vyko waits for (a program that ignores the lock is not seen);
//   dropped: when the descriptor is closed, another one gets the window, or a read it does
//            not hold fills it anew.
// The clock tick (stamp_settled): the coarse clock's resolution, for the run.
// The code page's tables and whether the locale is UTF-8 (code_page.cpp): for the run.
//
// Descriptors are given back when the process runs short of them: an open that fails with
// EMFILE waits for the helper threads to give theirs back and is tried once more
// (with_room); helpers open nothing more from then on.
namespace vyko::platform::detail {

// --- the identity of an open file -----------------------------------------------------

/// The file's identity in `st`.
FileIdentity identity_of(const struct stat& st);

// --- running short of descriptors ------------------------------------------------------

/// After an open failed with EMFILE: has the helper threads open no more files and waits
/// until they have closed theirs.
void make_room();
/// Runs `open`, a host call that makes a descriptor (or a directory stream), and once more
/// after make_room when it failed with EMFILE.
template <class Open>
auto with_room(Open open) {
  auto made = open();
  bool failed;
  if constexpr (std::is_pointer_v<decltype(made)>) {
    failed = made == nullptr;
  } else {
    failed = made < 0;
  }
  if (failed && errno == EMFILE) {
    make_room();
    made = open();
  }
  return made;
}
/// For a helper thread about to open a file: false once the process has run short of
/// descriptors (the helper then leaves the file to the command). True counts one more
/// helper descriptor, which helper_gave_back ends.
bool helper_may_open();
/// A helper's open failed, or its descriptor is closed. `emfile`: it failed with EMFILE,
/// so the process is short of descriptors.
void helper_gave_back(bool emfile = false);

// --- directory listings ---------------------------------------------------------------

struct Listing;
/// The listing that stands for directory `dir` (whose stat() is `dst`, taken after the
/// coarse clock read `now`): the remembered one when trusted, else a fresh reading when
/// `may_read`; nullptr otherwise.
const Listing* listing_of(const std::string& dir, const struct stat& dst, std::int64_t now,
                          bool may_read);
/// The spelling `name` has in the listing: its own when present, else the first in byte
/// order that matches it case-insensitively; nothing when none does.
std::optional<std::string> spelling_in(const Listing& l, std::string_view name);
/// This program added (or removed) `name` in the directory whose stat() after the change
/// is `dst`: its remembered listing, if any, follows and takes the directory's new times.
void listing_follows(const struct stat& dst, std::string_view name, bool added, std::int64_t now);
/// listing_follows without a stat(), for a change made right after listing_of gave the
/// listing of `dir` (the same name it was asked with): the listing follows now, and the
/// times the next listing_of finds within one clock tick of `now` are taken as this
/// change's. False, with nothing done, when listing_of's last answer was another directory
/// or none.
bool listing_follows_unseen(std::string_view dir, std::string_view name, bool added,
                            std::int64_t now);
/// The current directory changed: a relative directory name may name another directory.
void listing_names_moved();

// --- the read window of an archive ---------------------------------------------------

/// From now on, positioned reads of `fd` (fd_pread) go through the read window: `fd` is
/// open for reading on a file that nothing writes while it stays open. The window of
/// another descriptor goes.
void keep_read_window(int fd);
/// What read_from_window returns when the read is not its to serve.
inline constexpr long kNotServed = -2;
/// A positioned read of `n` bytes at `pos` from `fd`, served by the window, which is filled
/// anew from `pos` on by one host read when it does not hold them all: n, or -1 (errno
/// set) when that read fails. kNotServed when `fd` has no window, the read is large, or
/// fewer than `n` bytes came (the end of the file): the caller reads from the host.
long read_from_window(int fd, void* buf, std::size_t n, std::int64_t pos);
/// `fd` is about to be closed: its window, if it has it, goes.
void drop_read_window(int fd);

// --- local disks and the file system's clock ------------------------------------------

/// True when device `dev` holds a local disk file system (ext4, xfs, btrfs, tmpfs, f2fs,
/// overlay): closing a descriptor there only releases it, and every change of a file
/// moves its change time as this program sees it. Asked once per device, through the open
/// descriptor `fd`, or `path` when `fd` is -1.
bool on_local_disk(std::uint64_t dev, int fd, const char* path);
/// The file system's coarse clock in nanoseconds (its time stamps come from it or a finer
/// one), read before a stat() whose times are to be compared later.
std::int64_t coarse_now();
/// True when a time stamp `t` seen by a stat() taken after `seen_at` (coarse_now) is old
/// enough that any later change of the file shows as a different stamp.
bool stamp_settled(const struct timespec& t, std::int64_t seen_at);

}  // namespace vyko::platform::detail
