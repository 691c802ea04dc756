#include "platform/files/host_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files/host_facts.h"
#include "platform/files/host_files.h"
#include "platform/host/host.h"
#include "platform/text/code_page.h"

namespace vyko::platform {
namespace detail {
namespace {

// --- running short of descriptors ------------------------------------------------------

std::atomic<bool> g_short{false};  // an open failed with EMFILE: helpers open no more
std::atomic<int> g_helper_fds{0};  // descriptors the helper threads hold (or are opening)

// --- directory listings ----------------------------------------------------------------

std::string lower_key(std::string_view s) {
  return fold_case(s);
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::int64_t nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// How long after a directory's last change another change could still leave it with the
// same modification time: one tick of the coarse clock, or two seconds where the file
// system keeps whole seconds (a stamp without nanoseconds).
std::int64_t clock_tick() {
  static const std::int64_t tick = [] {
    struct timespec r {};
    os().clock_getres(CLOCK_REALTIME_COARSE, &r);
    return std::max<std::int64_t>(nanos(r), 1000000);
  }();
  return tick;
}

std::int64_t stamp_grain(const struct timespec& mtime) {
  return mtime.tv_nsec == 0 ? 2000000000 : clock_tick();
}

}  // namespace

// One remembered directory: every name in it, grouped by the lower-cased name (a set
// keeps the spellings in byte order, so the first is the match). It stands for the
// directory while the directory's modification and change times are those recorded.
// This program's own creates and removes update it in place and record the times the
// directory has afterwards. A listing is "settled" when its recorded modification time
// was older than one stamp grain at the time it was read: any later change then shows as
// a new time. An unsettled one is used only while the grain has not passed yet, and read
// again after that, so another program's change in the same grain (which can leave the
// directory's times as they were) is seen at the latest one grain later. A change of this
// program's made right after listing_of gave the listing for the same directory name is
// followed without a stat(): the times the next look finds within one clock tick of it are
// taken as that change's (a change of another program in that tick is taken with them,
// as it is when it falls in the same tick as this program's own and leaves the same times).
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  bool settled = false;
  std::uint64_t last_use = 0;
  std::string name;                // the directory as listing_of was last asked for it
  std::int64_t unseen_since = -1;  // coarse time of the first change of this program's
                                   // that the recorded times do not show yet, or -1
  std::unordered_map<std::string, std::set<std::string>> spellings;
};

namespace {

inline constexpr std::size_t kKeptListings = 4;
std::vector<Listing> g_listings;
std::uint64_t g_use_clock = 0;
// The directory whose listing listing_of gave last (device, inode), while `given`.
bool g_given = false;
dev_t g_given_dev = 0;
ino_t g_given_ino = 0;

void record_times(Listing& l, const struct stat& dst, std::int64_t now) {
  l.mtime = dst.st_mtim;
  l.ctime = dst.st_ctim;
  l.settled = stamp_settled(dst.st_mtim, now);
  l.unseen_since = -1;
}

Listing* find_listing(dev_t dev, ino_t ino) {
  for (Listing& l : g_listings)
    if (l.dev == dev && l.ino == ino) return &l;
  return nullptr;
}

Listing* find_listing(const struct stat& dst) {
  return find_listing(dst.st_dev, dst.st_ino);
}

void follow_name(Listing& l, std::string_view name, bool added) {
  const std::string key = lower_key(name);
  if (added) {
    l.spellings[key].emplace(name);
  } else if (auto it = l.spellings.find(key); it != l.spellings.end()) {
    it->second.erase(std::string(name));
    if (it->second.empty()) l.spellings.erase(it);
  }
}

// True when `l` may stand for the directory whose stat() is `dst`, taken at `now`.
bool trusted(Listing& l, const struct stat& dst, std::int64_t now) {
  if (l.unseen_since >= 0) {
    if (now > l.unseen_since + clock_tick()) return false;
    record_times(l, dst, now);  // this program's own change, seen now
  }
  if (!same_time(l.mtime, dst.st_mtim) || !same_time(l.ctime, dst.st_ctim)) return false;
  return l.settled || now <= nanos(l.mtime) + stamp_grain(l.mtime);
}

// Reads the directory into a listing (replacing the oldest when all places are taken);
// nullptr when it cannot be read.
Listing* read_listing(const std::string& dir, const struct stat& dst, std::int64_t now) {
  DIR* d = with_room([&] { return os().opendir(dir.c_str()); });
  if (!d) return nullptr;
  Listing* l = find_listing(dst);
  if (l == nullptr) {
    if (g_listings.size() < kKeptListings) {
      l = &g_listings.emplace_back();
    } else {
      l = &*std::min_element(
          g_listings.begin(), g_listings.end(),
          [](const Listing& a, const Listing& b) { return a.last_use < b.last_use; });
    }
  }
  l->dev = dst.st_dev;
  l->ino = dst.st_ino;
  l->spellings.clear();
  while (const struct dirent* e = os().readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") l->spellings[lower_key(n)].emplace(n);
  }
  os().closedir(d);
  record_times(*l, dst, now);  // the times from before the read: a change during it shows
  return l;
}

// --- the read window -------------------------------------------------------------------

inline constexpr std::size_t kWindowBytes = 64 * 1024;

struct ReadWindow {
  std::atomic<int> fd{-1};  // the descriptor served, -1 for none (helper threads read it)
  std::int64_t start = 0;   // the file offset of bytes[0]
  std::size_t valid = 0;    // bytes held from `start` on
  std::unique_ptr<std::uint8_t[]> bytes;  // kWindowBytes, made at the first keep
};
ReadWindow g_window;

// --- local disks -----------------------------------------------------------------------

std::vector<std::pair<std::uint64_t, bool>> g_local_disks;  // per device: a local disk

}  // namespace

// --- the identity of an open file ---------------------------------------------------

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.mode = static_cast<std::uint32_t>(st.st_mode);
  id.uid = static_cast<std::uint32_t>(st.st_uid);
  id.gid = static_cast<std::uint32_t>(st.st_gid);
  id.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.ctime_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return id;
}

// --- running short of descriptors ------------------------------------------------------

void make_room() {
  g_short.store(true);
  // A helper counts its descriptor before it looks at g_short, so one that has not seen it
  // yet is counted here and waited for.
  for (int held = g_helper_fds.load(); held > 0; held = g_helper_fds.load()) {
    g_helper_fds.wait(held);
  }
}

bool helper_may_open() {
  g_helper_fds.fetch_add(1);
  if (!g_short.load()) return true;
  helper_gave_back();
  return false;
}

void helper_gave_back(bool emfile) {
  if (emfile) g_short.store(true);
  g_helper_fds.fetch_sub(1);
  g_helper_fds.notify_all();
}

// --- directory listings ---------------------------------------------------------------

const Listing* listing_of(const std::string& dir, const struct stat& dst, std::int64_t now,
                          bool may_read) {
  Listing* l = find_listing(dst);
  if (l == nullptr || !trusted(*l, dst, now)) l = may_read ? read_listing(dir, dst, now) : nullptr;
  g_given = l != nullptr;
  if (l != nullptr) {
    l->last_use = ++g_use_clock;
    l->name = dir;
    g_given_dev = l->dev;
    g_given_ino = l->ino;
  }
  return l;
}

std::optional<std::string> spelling_in(const Listing& l, std::string_view name) {
  const auto it = l.spellings.find(lower_key(name));
  if (it == l.spellings.end()) return std::nullopt;
  if (it->second.count(std::string(name)) != 0) return std::string(name);
  return *it->second.begin();
}

void listing_follows(const struct stat& dst, std::string_view name, bool added, std::int64_t now) {
  Listing* l = find_listing(dst);
  if (l == nullptr) return;
  follow_name(*l, name, added);
  record_times(*l, dst, now);
}

bool listing_follows_unseen(std::string_view dir, std::string_view name, bool added,
                            std::int64_t now) {
  Listing* l = g_given ? find_listing(g_given_dev, g_given_ino) : nullptr;
  if (l == nullptr || l->name != dir) return false;
  follow_name(*l, name, added);
  if (l->unseen_since < 0) l->unseen_since = now;
  return true;
}

void listing_names_moved() {
  g_given = false;
}

// --- the read window of an archive ---------------------------------------------------

void keep_read_window(int fd) {
  if (!g_window.bytes) g_window.bytes.reset(new std::uint8_t[kWindowBytes]);
  g_window.valid = 0;
  g_window.fd.store(fd, std::memory_order_relaxed);
}

long read_from_window(int fd, void* buf, std::size_t n, std::int64_t pos) {
  ReadWindow& w = g_window;
  if (fd < 0 || w.fd.load(std::memory_order_relaxed) != fd) return kNotServed;
  if (pos < 0 || n > kWindowBytes / 2) return kNotServed;  // a large read needs no window
  const bool held = pos >= w.start && static_cast<std::uint64_t>(pos - w.start) + n <= w.valid;
  if (!held) {
    w.start = pos;
    w.valid = 0;
    ssize_t r;
    do {
      r = os().pread(fd, w.bytes.get(), kWindowBytes, static_cast<off_t>(pos));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    w.valid = static_cast<std::size_t>(r);
    if (w.valid < n) return kNotServed;  // the end of the file (or a short read) is near
  }
  std::memcpy(buf, w.bytes.get() + (pos - w.start), n);
  return static_cast<long>(n);
}

void drop_read_window(int fd) {
  if (fd >= 0 && g_window.fd.load(std::memory_order_relaxed) == fd) {
    g_window.fd.store(-1, std::memory_order_relaxed);
  }
}

// --- local disks and the file system's clock ------------------------------------------

bool on_local_disk(std::uint64_t dev, int fd, const char* path) {
  for (const auto& [d, local] : g_local_disks)
    if (d == dev) return local;
  unsigned long type = 0;
  if (os().fs_type(fd, path, &type) != 0) return false;
  static constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0xF2F52010,  // f2fs
      0x794C7630,  // overlay (on one of these)
  };
  const bool local = std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
  g_local_disks.emplace_back(dev, local);
  return local;
}

// The file system's clock, read before a directory or file is looked at: its time stamps
// come from this coarse clock (or a finer one), so a change made after a reading of it
// gets a time stamp later than any stamp from before.
std::int64_t coarse_now() {
  struct timespec t {};
  os().clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return nanos(t);
}

bool stamp_settled(const struct timespec& t, std::int64_t seen_at) {
  return seen_at > nanos(t) + stamp_grain(t);
}

}  // namespace detail

void forget_host_facts() {
  detail::g_short.store(false);
  detail::g_listings.clear();
  detail::g_given = false;
  detail::g_local_disks.clear();
  detail::g_window.fd.store(-1);
  detail::g_window.bytes.reset();
  forget_code_page();
}

}  // namespace vyko::platform
