#include "platform/files/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/files/host_files.h"
#include "platform/files/io_result.h"
#include "platform/host/host.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string to_host_separators(std::string_view path) {
  std::string r(path);
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

std::string expand_path(std::string_view path) {
  flush_text_before_io();
  const std::string p = to_host_separators(path);
  if (detail::has_drive_letter(p)) return p;
  // A relative path starts from the current directory; when that cannot be read (it was
  // removed), the path stays relative to it rather than to some other directory.
  std::vector<std::string> parts;
  bool relative = false;
  if (p.empty() || p[0] != '/') {
    const std::string cwd = get_dir();
    relative = cwd == ".";
    if (!relative) parts = components(cwd);
  }
  // Only a name typed as the last component is a file name; ".", ".." and a trailing '/'
  // leave a directory there, which keeps its spelling.
  bool last_is_name = false;
  for (std::string& c : components(p)) {
    if (c == ".") {
      last_is_name = false;
    } else if (c == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (relative) {
        parts.push_back(c);
      }
      last_is_name = false;
    } else {
      parts.push_back(std::move(c));
      last_is_name = true;
    }
  }
  const bool trailing = !p.empty() && p.back() == '/';
  std::string name;
  if (last_is_name && !trailing) {
    name = upper_host_name(parts.back());
    parts.pop_back();
  }
  std::string dir = relative ? "./" : "/";
  for (const std::string& c : parts) dir += c + "/";
  // The directories are shown as the host spells them, so the path can be pasted.
  dir = detail::resolve_host_path(dir);
  if (!name.empty()) return dir + name;
  if (!trailing && dir.size() > 1) dir.pop_back();
  return dir;
}

PathParts split_path(std::string_view path, bool cut_83) {
  const std::string p = to_host_separators(path);
  std::size_t cut = 0;
  if (const std::size_t slash = p.rfind('/'); slash != std::string::npos) {
    cut = slash + 1;
  } else if (detail::has_drive_letter(p)) {
    cut = 2;
  }
  PathParts parts;
  parts.dir = p.substr(0, cut);
  const std::string file = p.substr(cut);
  const std::size_t dot = file.rfind('.');
  parts.name = file.substr(0, dot);
  if (dot != std::string::npos) parts.ext = file.substr(dot);
  if (cut_83) {
    if (parts.name.size() > 8) parts.name.resize(8);
    if (parts.ext.size() > 4) parts.ext.resize(4);
  }
  return parts;
}

std::string get_dir() {
  flush_text_before_io();
  std::string buf(256, '\0');
  for (;;) {
    if (os().getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return ".";  // the current directory cannot be named (it was removed)
    buf.resize(buf.size() * 2);
  }
}

namespace {

// The host path of the directory `path` names, for an operation on it: nothing when it is
// empty, a result is pending, or it begins with a drive letter (then `drive_error` is left
// pending).
std::optional<std::string> directory_host_path(std::string_view path, std::uint16_t drive_error) {
  flush_text_before_io();
  if (path.empty() || io_result_pending()) return std::nullopt;
  const std::string p = to_host_separators(path);
  if (detail::has_drive_letter(p)) {
    set_io_failure(drive_error, 0, "no such drive");
    return std::nullopt;
  }
  return detail::resolve_host_path(p);
}

}  // namespace

void make_dirs(std::string_view path) {
  const std::optional<std::string> found = directory_host_path(path, kDosPathNotFound);
  if (!found) return;
  const std::string& host = *found;
  struct stat st;
  if (os().stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  // Each directory from the top down: one that is there already is passed, a file in the
  // way is the failure it is.
  for (std::size_t end = host.find('/', 1);; end = host.find('/', end + 1)) {
    const std::string dir = host.substr(0, end);
    if (!dir.empty() && dir.back() != '/') {
      if (os().mkdir(dir.c_str(), 0777) == 0) {
        detail::note_name_created(dir);
      } else if (const int err = errno; err != EEXIST) {
        set_io_failure(detail::dos_error_of_path(err, dir), err);
        return;
      } else if (os().stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        set_io_failure(kDosPathNotFound, ENOTDIR);
        return;
      }
    }
    if (end == std::string::npos) return;
  }
}

void change_dir(std::string_view path) {
  const std::optional<std::string> found = directory_host_path(path, kDosInvalidDrive);
  if (!found) return;
  const std::string& host = *found;
  if (os().chdir(host.c_str()) != 0) {
    const int err = errno;
    set_io_failure(
        err == ENOENT || err == ENOTDIR ? kDosPathNotFound : detail::dos_error_of_path(err, host),
        err);
    return;
  }
  detail::listing_names_moved();
}

}  // namespace vyko::platform
