#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/host_files.h"
#include "platform/io_result.h"
#include "platform/paths.h"

namespace vyko::platform::detail {
namespace {

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_key(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lower_ascii(c);
  return r;
}

bool has_letters(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// One remembered directory: the first name in byte order for every lower-cased name.
// Adding a directory's files looks up each name in the same directory, so without it a
// directory of n lower-case names would be read n times. The listing is trusted only
// while the directory is unchanged and was already unchanged for a second before it was
// read (directory times are coarse, so a change in the same tick could go unseen).
struct DirCache {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  std::unordered_map<std::string, std::string> first_of;
};
DirCache g_cache;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::optional<std::string> case_insensitive_match(const std::string& dir, std::string_view name) {
  struct stat dst;
  if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return std::nullopt;
  const std::string key = lower_key(name);
  if (g_cache.valid && g_cache.dev == dst.st_dev && g_cache.ino == dst.st_ino &&
      same_time(g_cache.mtime, dst.st_mtim)) {
    auto it = g_cache.first_of.find(key);
    if (it == g_cache.first_of.end()) return std::nullopt;
    return it->second;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  std::unordered_map<std::string, std::string> first_of;
  for (const std::string& n : names) first_of.emplace(lower_key(n), n);
  std::optional<std::string> hit;
  if (auto it = first_of.find(key); it != first_of.end()) hit = it->second;

  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  g_cache.valid = now.tv_sec > dst.st_mtim.tv_sec + 1;
  if (g_cache.valid) {
    g_cache.dev = dst.st_dev;
    g_cache.ino = dst.st_ino;
    g_cache.mtime = dst.st_mtim;
    g_cache.first_of = std::move(first_of);
  }
  return hit;
}

bool name_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void forget_directory_cache() {
  g_cache.valid = false;
  g_cache.first_of.clear();
}

bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string resolve_host_path(std::string_view path) {
  std::string p = to_host_separators(path);
  if (p.empty() || name_exists(p)) return p;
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

std::uint16_t dos_error_of_path(int err, const std::string& host_path) {
  if (err == ENOENT) {
    std::string dir = host_path;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DOS_PATH_NOT_FOUND;
    return DOS_FILE_NOT_FOUND;
  }
  const std::uint16_t e = dos_error_of_errno(err);
  return e != 0 ? e : DOS_GENERAL_FAILURE;
}

}  // namespace vyko::platform::detail
