#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/files/host_files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/host/host.h"

namespace vyko::platform::detail {
namespace {

// True when `s` may have other spellings: it holds an ASCII letter or a character beyond
// ASCII (which may be a letter of some case).
bool has_letters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80;
  });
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
  // Made just after the lookup that found its directory's listing, as a create or a
  // remove by name is: the directory's new times are taken at the next lookup.
  if (listing_follows_unseen(dir, leaf, added, now)) return;
  struct stat dst;
  if (os().stat(dir.c_str(), &dst) != 0) return;
  listing_follows(dst, leaf, added, now);
}

}  // namespace

void note_name_created(const std::string& host_path) {
  note_change(host_path, true);
}

void note_name_removed(const std::string& host_path) {
  note_change(host_path, false);
}

bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string resolve_host_path(std::string_view path, bool* found) {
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
  const auto answer = [&](const std::optional<std::string>& m) {
    if (found != nullptr) *found = m.has_value();
    return m ? prefix + *m : p;
  };
  if (const Listing* l = listing_of(dir, dst, now, false)) return answer(spelling_in(*l, leaf));
  if (name_exists(p)) {  // no listing is read for a name that exists as spelled
    if (found != nullptr) *found = true;
    return p;
  }
  const Listing* l = listing_of(dir, dst, now, true);
  if (l == nullptr) return p;
  return answer(spelling_in(*l, leaf));
}

std::string resolve_leaf(const std::string& path) {
  std::string dir, prefix;
  std::string_view leaf;
  if (!split_leaf(path, dir, prefix, leaf) || !has_letters(leaf) || name_exists(path)) return path;
  const std::optional<std::string> m = case_insensitive_match(dir, leaf);
  return m ? prefix + *m : path;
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
  return dos_error_of_failure(err);
}

}  // namespace vyko::platform::detail
