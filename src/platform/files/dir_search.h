#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/io_result.h"

// Directory search with DOS masks: find first / find next over one directory. Only
// regular files (after following links) whose names are valid 8.3 names match, upper
// cased, in byte order of the upper-cased names. The DOS-service status tells the
// outcome: 0 for a hit, 18 (no more files) or 3 (path not found) otherwise, or the error
// that kept a directory that is there from being read (SearchRec::unreadable).
namespace vyko::platform {

/// Why the search leaves a regular file out.
enum class LeftOutWhy : std::uint8_t {
  not_83_name,      // its DOS form is no valid 8.3 name
  not_utf8,         // its host name is no UTF-8
  code_page_lacks,  // its name holds a character the code page has no byte for
  same_dos_name,    // another host name gives the same DOS name, and that one is the hit
};

/// A regular file the mask matches that the search leaves out, and why.
struct LeftOut {
  std::string host_name;
  LeftOutWhy why = LeftOutWhy::not_83_name;
  // code_page_lacks: the first character the code page lacks (UTF-8); same_dos_name: the
  // host name of the hit; otherwise empty.
  std::string detail;
  bool operator==(const LeftOut&) const = default;
};

struct SearchRec {
  std::string name;        // NAME.EXT, upper case, at most 12 characters
  std::uint8_t attr = 0;   // DOS attribute bits (hidden and system: see find_first)
  std::uint32_t time = 0;  // packed DOS time stamp
  std::int64_t size = 0;   // bytes
  std::string host_name;   // the host spelling of the name
  std::uint64_t dev = 0;   // the file the search found: device and inode
  std::uint64_t ino = 0;
  // Regular files the search leaves out, so that a caller can say so (filled by
  // find_first, in byte order of the host names): host names that are no DOS 8.3 names and
  // that the mask reaches (host_name_match: as a shell pattern, or the DOS way on the name
  // split at its last dot), and the other spellings of a DOS name that several host names
  // share (the hit is the one an open of the DOS name finds).
  std::vector<LeftOut> rejected;
  // The directory is there but could not be read (find_first wrote why on standard error
  // and left the error in the DOS-service status): not one file of it was found.
  bool unreadable = false;

  /// Every hit of the search, in the order find_first and find_next give them; it stays as
  /// it is until the search starts again.
  const std::vector<SearchRec>& hits() const { return hits_; }
  /// The place of the current hit in hits().
  std::size_t index() const { return next_ - 1; }

 private:
  friend void find_first(std::string_view mask_path, std::uint8_t attr_mask, SearchRec& rec);
  friend void find_next(SearchRec& rec);
  std::vector<SearchRec> hits_;
  std::size_t next_ = 0;  // the hit find_next gives
};

/// What a file named by its path is, as a search of its directory would see it.
enum class NamedKind : std::uint8_t {
  file,         // a regular file (after following links) with a DOS 8.3 name
  no_dos_name,  // a regular file without one
  directory,
  not_regular,  // a device, a FIFO, a socket
  not_found,    // its status cannot be read: no such file (a link that leads nowhere), ...
};

/// A file named by its path (NamedFiles::look_up).
struct NamedFile {
  NamedKind kind = NamedKind::not_found;
  // file: the file as find_first gives a hit (every hidden and system file taken: `attr`
  // holds read-only and archive only); no_dos_name: its host name, size, device and inode.
  SearchRec hit;
  LeftOut left_out;   // no_dos_name: why
  std::string dir;    // file, no_dos_name: its directory, made absolute and normalised
                      // as a mask's is, ending in '/' (the host spelling as given)
  IoFailure failure;  // not_found: the failed status, with the host's reason (the
                      // DOS error 2 or 3: no such file)
};

/// Files named by their paths, each looked at as find_first would look at it in its
/// directory. A directory is made absolute once for every spelling it is named with, for as
/// long as the object lives (one run): the files named in one directory cost a status each.
class NamedFiles {
 public:
  /// The file `path` names (resolved as every name is, case-insensitively with the exact
  /// spelling first).
  NamedFile look_up(std::string_view path);

 private:
  std::map<std::string, std::string, std::less<>> dirs_;  // a directory as named: absolute
};

/// Starts a search over `mask_path` (directory part + DOS mask) for files whose hidden
/// and system bits are allowed by `attr_mask`. Sets the DOS-service status. A search whose
/// `attr_mask` takes both hidden and system files does not read those two bits (one host
/// call less per file): its hits' `attr` holds read-only and archive only.
void find_first(std::string_view mask_path, std::uint8_t attr_mask, SearchRec& rec);
/// The next hit into `rec`; sets the DOS-service status (non-zero: no more).
void find_next(SearchRec& rec);

}  // namespace vyko::platform
