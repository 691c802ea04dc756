#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/code_page.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace vyko::platform::detail {
namespace {

std::string lower_key(std::string_view s) {
  return fold_case(s);
}

// True when `s` may have other spellings: it holds an ASCII letter or a character beyond
// ASCII (which may be a letter of some case).
bool has_letters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80;
  });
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
std::int64_t stamp_grain(const struct timespec& mtime) {
  if (mtime.tv_nsec == 0) return 2000000000;
  static const std::int64_t tick = [] {
    struct timespec r {};
    os().clock_getres(CLOCK_REALTIME_COARSE, &r);
    return std::max<std::int64_t>(nanos(r), 1000000);
  }();
  return tick;
}

// One remembered directory: every name in it, grouped by the lower-cased name (a set
// keeps the spellings in byte order, so the first is the match). It stands for the
// directory while the directory's modification and change times are those recorded.
// This program's own creates and removes update it in place and record the times the
// directory has afterwards. A listing is "settled" when its recorded modification time
// was older than one stamp grain at the time it was read: any later change then shows as
// a new time. An unsettled one is used only while the grain has not passed yet, and read
// again after that, so another program's change in the same grain (which can leave the
// directory's times as they were) is seen at the latest one grain later.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  bool settled = false;
  std::uint64_t last_use = 0;
  std::unordered_map<std::string, std::set<std::string>> spellings;
};

inline constexpr std::size_t kKeptListings = 4;
std::vector<Listing> g_listings;
std::uint64_t g_use_clock = 0;
std::uint64_t g_scans = 0;

void record_times(Listing& l, const struct stat& dst, std::int64_t now) {
  l.mtime = dst.st_mtim;
  l.ctime = dst.st_ctim;
  l.settled = stamp_settled(dst.st_mtim, now);
}

Listing* find_listing(const struct stat& dst) {
  for (Listing& l : g_listings)
    if (l.dev == dst.st_dev && l.ino == dst.st_ino) return &l;
  return nullptr;
}

// True when `l` may stand for the directory whose stat() is `dst`, taken at `now`.
bool trusted(const Listing& l, const struct stat& dst, std::int64_t now) {
  if (!same_time(l.mtime, dst.st_mtim) || !same_time(l.ctime, dst.st_ctim)) return false;
  return l.settled || now <= nanos(l.mtime) + stamp_grain(l.mtime);
}

// Reads the directory into a listing (replacing the oldest when all places are taken);
// nullptr when it cannot be read.
Listing* read_listing(const std::string& dir, const struct stat& dst, std::int64_t now) {
  DIR* d = os().opendir(dir.c_str());
  if (!d) return nullptr;
  ++g_scans;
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

// The listing that stands for `dir` (whose stat() is `dst`) now: the remembered one when
// trusted, else a fresh reading when `may_read`; nullptr otherwise.
Listing* listing_of(const std::string& dir, const struct stat& dst, std::int64_t now,
                    bool may_read) {
  Listing* l = find_listing(dst);
  if (l == nullptr || !trusted(*l, dst, now)) l = may_read ? read_listing(dir, dst, now) : nullptr;
  if (l != nullptr) l->last_use = ++g_use_clock;
  return l;
}

// The spelling `name` has in the listing: its own when present, else the first in byte
// order that matches it case-insensitively.
std::optional<std::string> spelling_in(const Listing& l, std::string_view name) {
  const auto it = l.spellings.find(lower_key(name));
  if (it == l.spellings.end()) return std::nullopt;
  if (it->second.count(std::string(name)) != 0) return std::string(name);
  return *it->second.begin();
}

std::optional<std::string> case_insensitive_match(const std::string& dir, std::string_view name) {
  const std::int64_t now = coarse_now();
  struct stat dst;
  if (os().stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return std::nullopt;
  const Listing* l = listing_of(dir, dst, now, true);
  if (l == nullptr) return std::nullopt;
  return spelling_in(*l, name);
}

bool name_exists(const std::string& path) {
  struct stat st;
  return os().lstat(path.c_str(), &st) == 0;
}

// `path` split at its last '/': the directory as stat() takes it ("." for none) and the
// text to put before a name in it; false when the last component is not a plain name.
bool split_leaf(const std::string& path, std::string& dir, std::string& prefix,
                std::string_view& leaf) {
  const std::size_t slash = path.rfind('/');
  leaf = slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  dir = prefix.empty() ? "." : prefix;
  return true;
}

// Component by component, for a path whose directory does not exist as spelled.
std::string resolve_by_components(const std::string& p) {
  std::string out;
  std::size_t i = 0;
  bool resolving = true;
  while (i < p.size()) {
    if (p[i] == '/') {
      out += '/';
      ++i;
      continue;
    }
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const std::string_view comp(p.data() + i, j - i);
    std::string candidate = out + std::string(comp);
    if (resolving && comp != "." && comp != ".." && !name_exists(candidate)) {
      std::optional<std::string> m;
      if (has_letters(comp)) m = case_insensitive_match(out.empty() ? "." : out, comp);
      if (m) {
        candidate = out + *m;
      } else {
        resolving = false;  // nothing below a missing name can exist
      }
    }
    out = std::move(candidate);
    i = j;
  }
  return out;
}

// After this program added or removed `name` in the directory `host_path` lies in: the
// remembered listing follows the change and takes the directory's new times.
void note_change(const std::string& host_path, bool added) {
  std::string dir, prefix;
  std::string_view leaf;
  if (!split_leaf(host_path, dir, prefix, leaf)) return;
  const std::int64_t now = coarse_now();
  struct stat dst;
  if (os().stat(dir.c_str(), &dst) != 0) return;
  Listing* l = find_listing(dst);
  if (l == nullptr) return;
  const std::string key = lower_key(leaf);
  if (added) {
    l->spellings[key].emplace(leaf);
  } else if (auto it = l->spellings.find(key); it != l->spellings.end()) {
    it->second.erase(std::string(leaf));
    if (it->second.empty()) l->spellings.erase(it);
  }
  record_times(*l, dst, now);
}

}  // namespace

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

void note_name_created(const std::string& host_path) {
  note_change(host_path, true);
}

void note_name_removed(const std::string& host_path) {
  note_change(host_path, false);
}

std::uint64_t directory_scans() {
  return g_scans;
}

void forget_listings() {
  g_listings.clear();
}

bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string resolve_host_path(std::string_view path) {
  std::string p = to_host_separators(path);
  if (p.empty()) return p;
  std::string dir, prefix;
  std::string_view leaf;
  if (!split_leaf(p, dir, prefix, leaf)) return name_exists(p) ? p : resolve_by_components(p);
  // The usual case: the directory exists as spelled, and only the name is looked up.
  const std::int64_t now = coarse_now();
  struct stat dst;
  if (os().stat(dir.c_str(), &dst) != 0) return resolve_by_components(p);
  if (!S_ISDIR(dst.st_mode) || !has_letters(leaf)) return p;
  if (const Listing* l = listing_of(dir, dst, now, false)) {
    const std::optional<std::string> m = spelling_in(*l, leaf);
    return m ? prefix + *m : p;
  }
  if (name_exists(p)) return p;  // no listing is read for a name that exists as spelled
  const Listing* l = listing_of(dir, dst, now, true);
  if (l == nullptr) return p;
  const std::optional<std::string> m = spelling_in(*l, leaf);
  return m ? prefix + *m : p;
}

std::uint16_t dos_error_of_path(int err, const std::string& host_path) {
  if (err == ENOENT) {
    std::string dir = host_path;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    struct stat st;
    if (os().stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
    return kDosFileNotFound;
  }
  const std::uint16_t e = dos_error_of_errno(err);
  return e != 0 ? e : kDosGeneralFailure;
}

}  // namespace vyko::platform::detail
