#include "platform/files/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/attributes.h"
#include "platform/files/dos_mask.h"
#include "platform/files/file_times.h"
#include "platform/files/host_files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/host/host.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

void take_hit(SearchRec& rec, const SearchRec& hit) {
  rec.name = hit.name;
  rec.attr = hit.attr;
  rec.time = hit.time;
  rec.size = hit.size;
  rec.host_name = hit.host_name;
  rec.dev = hit.dev;
  rec.ino = hit.ino;
}

// True when `path` names a regular file (after following links); `st` gets its status.
bool regular_file(const std::string& path, struct stat& st) {
  return os().stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A directory that is there but cannot be read (no permission, an I/O error, no memory or
// descriptors left), at its opening or in the middle: no hits, never a short list. The
// DOS-service status holds the error, the reason goes to standard error.
void fail_search(SearchRec& rec, const std::string& dir, int err) {
  rec.unreadable = true;
  notice(dir + ": the directory cannot be read: " + std::strerror(err));
  set_dos_error(dos_error_of_failure(err));
}

// A regular file whose host name gives no DOS 8.3 name, with the reason.
LeftOut no_dos_name(const std::string& host_name, Spelling spelling, const std::string& missing) {
  switch (spelling) {
    case Spelling::not_utf8:
      return {host_name, LeftOutWhy::not_utf8, {}};
    case Spelling::lacks_character:
      return {host_name, LeftOutWhy::code_page_lacks, missing};
    case Spelling::spelled:
      break;
  }
  return {host_name, LeftOutWhy::not_83_name, {}};
}

// The names of the directory `dir` (`host_dir` on the host) but "." and "..", in byte
// order; nothing when it cannot be read, with the DOS-service status set: path not found
// when it is not there, else the error (fail_search).
std::optional<std::vector<std::string>> read_names(const std::string& dir,
                                                   const std::string& host_dir, SearchRec& rec) {
  DIR* d = os().opendir(host_dir.c_str());
  if (!d) {
    const int err = errno;
    const std::uint16_t e = dos_error_of_errno(err);
    if (e == kDosFileNotFound || e == kDosPathNotFound) {
      set_dos_error(kDosPathNotFound);
    } else {
      fail_search(rec, dir, err);  // there, but it cannot be read
    }
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const struct dirent* e = os().readdir(d);
    if (e == nullptr) break;
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int read_error = errno;  // readdir ends with errno 0 at the end of the directory
  os().closedir(d);
  if (read_error != 0) {
    fail_search(rec, dir, read_error);
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The search of one directory: its mask, and the hits found so far.
struct Search {
  std::string mask;            // as typed: a host name, which reaches the host names that
                               // have no DOS name (host_name_match)
  std::string dos_mask;        // its DOS form, which DOS names match
  bool mask_spelled = false;   // the code page can spell the mask (else no DOS name matches)
  std::string host_dir;        // the directory's host path, ending in '/'
  std::uint8_t attr_mask = 0;  // the hidden and system bits the search takes
  // One hit per DOS name, and the host names left out for the hit of their DOS name, with
  // that DOS name.
  std::map<std::string, SearchRec> hits;
  std::vector<std::pair<std::string, std::string>> twins;

  // Takes the host name `n` of the directory as a hit, or as a regular file the search
  // leaves out (into `rejected`), or as nothing of the search's.
  void look_at(const std::string& n, std::vector<LeftOut>& rejected);
  // Where host names differ only in case, the hit an open of the DOS name finds is kept
  // (its exact spelling, else the first in byte order); the others cannot be reached by
  // that name and are reported with the rejected ones.
  void keep(SearchRec hit);
};

// The DOS form of a host name, and whether it is a valid 8.3 name.
struct DosForm {
  std::string dos;
  std::string missing;  // lacks_character: the first character the code page lacks
  Spelling spelling = Spelling::spelled;
  bool valid = false;
};

DosForm dos_form_of(const std::string& n) {
  DosForm form;
  form.spelling = spell_dos_name(n, form.dos, &form.missing);
  form.valid = form.spelling == Spelling::spelled && is_dos_83_name(form.dos);
  return form;
}

// The regular file `n` at `path` whose status is `st`, as a hit: its DOS name (`dos`
// upper-cased; empty for one that has none), its attributes as `attr_mask` asks for them.
SearchRec hit_of(const std::string& n, const std::string& dos, const std::string& path,
                 const struct stat& st, std::uint8_t attr_mask) {
  SearchRec hit;
  hit.name = dos_upper(dos);
  hit.host_name = n;
  // The hidden and system bits only matter to a search that leaves one of them out.
  const bool takes_hidden_and_system =
      (attr_mask & (kAttrHidden | kAttrSystem)) == (kAttrHidden | kAttrSystem);
  hit.attr = takes_hidden_and_system ? detail::dos_attr_of_mode(st) : detail::dos_attr_of(path, st);
  hit.time = stamp_of_host_time(st.st_mtime);
  hit.size = static_cast<std::int64_t>(st.st_size);
  hit.dev = static_cast<std::uint64_t>(st.st_dev);
  hit.ino = static_cast<std::uint64_t>(st.st_ino);
  return hit;
}

void Search::look_at(const std::string& n, std::vector<LeftOut>& rejected) {
  const DosForm form = dos_form_of(n);
  if (form.valid ? !(mask_spelled && dos_mask_match(dos_mask, form.dos))
                 : !host_name_match(mask, n))
    return;
  struct stat st;
  const std::string path = host_dir + n;
  if (!regular_file(path, st)) return;
  if (!form.valid) {
    rejected.push_back(no_dos_name(n, form.spelling, form.missing));
    return;
  }
  SearchRec hit = hit_of(n, form.dos, path, st, attr_mask);
  if ((hit.attr & (kAttrHidden | kAttrSystem) & ~attr_mask) != 0) return;
  keep(std::move(hit));
}

void Search::keep(SearchRec hit) {
  auto [it, fresh] = hits.try_emplace(hit.name, hit);
  if (fresh) return;
  if (hit.host_name == host_name_or_bytes(hit.name)) {
    twins.emplace_back(it->second.host_name, hit.name);
    it->second = std::move(hit);
  } else {
    twins.emplace_back(hit.host_name, hit.name);
  }
}

// The kind of the file whose status is `st`, for a look-up by name.
NamedKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return NamedKind::file;
  return S_ISDIR(st.st_mode) ? NamedKind::directory : NamedKind::not_regular;
}

}  // namespace

NamedFile NamedFiles::look_up(std::string_view path) {
  flush_text_before_io();
  NamedFile f;
  const std::string p = to_host_separators(path);
  const std::size_t slash = p.rfind('/');
  const std::string n = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string host;
  struct stat st;
  bool there = false;
  if (n.empty() || n == "." || n == "..") {
    // A directory, or nothing: it is looked at as it stands (its directory is not that of
    // a file in it).
    host = detail::resolve_host_path(p);
  } else {
    // The directory as a mask's is made absolute (once per spelling); the name is looked
    // for as spelled first, which is how the lookup resolves it when it is there.
    const std::string named_dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    auto [known, fresh] = dirs_.try_emplace(named_dir);
    if (fresh) known->second = expand_path(named_dir.empty() ? "./" : named_dir);
    f.dir = known->second;
    host = f.dir + n;
    there = os().stat(host.c_str(), &st) == 0;
    if (!there) host = detail::resolve_host_path(host);
  }
  if (!there && os().stat(host.c_str(), &st) != 0) {
    const int err = errno;
    f.failure = {detail::dos_error_of_path(err, host), err};
    return f;
  }
  f.kind = kind_of(st);
  if (f.kind != NamedKind::file) return f;
  // The host spelling of the name, which the lookup may have found in another case.
  const std::size_t host_slash = host.rfind('/');
  const std::string host_name =
      host_slash == std::string::npos ? host : host.substr(host_slash + 1);
  const DosForm form = dos_form_of(host_name);
  f.hit = hit_of(host_name, form.valid ? form.dos : std::string(), host, st,
                 kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
  if (!form.valid) {
    f.kind = NamedKind::no_dos_name;
    f.left_out = no_dos_name(host_name, form.spelling, form.missing);
  }
  return f;
}

void find_first(std::string_view mask_path, std::uint8_t attr_mask, SearchRec& rec) {
  flush_text_before_io();
  rec = SearchRec{};
  const std::string p = to_host_separators(mask_path);
  if (detail::has_drive_letter(p)) return set_dos_error(kDosPathNotFound);
  const std::size_t slash = p.rfind('/');
  const std::string dir = slash == std::string::npos ? "./" : p.substr(0, slash + 1);
  Search search;
  search.mask = slash == std::string::npos ? p : p.substr(slash + 1);
  // The mask as typed is a host name; it matches DOS names in its DOS form.
  search.mask_spelled = dos_name_of(search.mask, search.dos_mask);
  search.host_dir = detail::resolve_host_path(dir);
  search.attr_mask = attr_mask;

  const std::optional<std::vector<std::string>> names = read_names(dir, search.host_dir, rec);
  if (!names) return;
  for (const std::string& n : *names) search.look_at(n, rec.rejected);
  // A twin's hit is known once every spelling has been seen.
  for (const auto& [n, dos] : search.twins)
    rec.rejected.push_back({n, LeftOutWhy::same_dos_name, search.hits.at(dos).host_name});
  std::sort(rec.rejected.begin(), rec.rejected.end(),
            [](const LeftOut& a, const LeftOut& b) { return a.host_name < b.host_name; });
  for (auto& [name, hit] : search.hits) rec.hits_.push_back(std::move(hit));
  if (rec.hits_.empty()) return set_dos_error(kDosNoMoreFiles);
  take_hit(rec, rec.hits_.front());
  rec.next_ = 1;
  set_dos_error(0);
}

void find_next(SearchRec& rec) {
  if (rec.next_ >= rec.hits_.size()) return set_dos_error(kDosNoMoreFiles);
  const SearchRec& hit = rec.hits_[rec.next_++];
  take_hit(rec, hit);
  set_dos_error(0);
}

}  // namespace vyko::platform
