#pragma once
#include <cstdint>
#include <string>

#include "platform/files/files.h"

// A file being restored takes the place of the one of its name only when it is complete:
// it is written without a name (O_TMPFILE) in the directory it goes to, or, where the file
// system has no such files, under a hidden temporary name there (".NAME.vyko-tmp", which a
// later run restoring NAME takes for its own leftover and replaces), and put under its
// name by place(), by a link (a new name) or a rename over the old file. Until then a
// failure (discard()) or a break removes it (the caller registers removable_name() with the
// break clean-up, which lives in the process room), and a file that stood under the name
// stays exactly as it was. A small file (written in a moment, in one or a few writes) is
// made at once under its name when it is new, which costs no host call more than an
// ordinary create, or under the hidden temporary name when it replaces one (no link from
// no name): discard() and the break clean-up remove it, so that no cut-short file is left
// under an entry's name after a failure or a break either; only a kill outright, within
// those moments, could leave one (a hidden one, which a later run replaces). A replaced file
// is a new file (a new inode): hard links to the old one keep the old bytes; its permission
// bits are kept.
namespace vyko::platform {

class RestoredFile {
 public:
  /// Restores through the caller's file variable `f`; its path is the name the file is to
  /// take (and the one reports show).
  explicit RestoredFile(FileVar& f);
  /// A file begun and not placed goes, as discard() removes it.
  ~RestoredFile();
  RestoredFile(const RestoredFile&) = delete;
  RestoredFile& operator=(const RestoredFile&) = delete;

  /// Begins the file to be named `path` when nothing answers to that name (no file,
  /// directory or link of that spelling, and no other spelling of it case-insensitively):
  /// true, with `f` open on the new empty file. Otherwise false, with nothing begun and
  /// nothing pending (also when the directory refuses new files: begin() then says why).
  /// `small`: written in a moment, so made under its name at once.
  bool begin_if_free(const std::string& path, bool small);
  /// Begins the file to be named `path` over what answers to that name (resolved as
  /// create_file resolves it): a regular file that may be written (it has the owner's write
  /// permission, and this process may write it), or a symbolic link (replaced, never
  /// followed); a free name is begun as by begin_if_free. False, with the failure pending (access
  /// denied for a read-only file or a directory in the way, with its reason), when it cannot begin.
  bool begin(const std::string& path, bool small);
  /// True from a begin until place() or discard().
  bool begun() const { return kind_ != Kind::none; }
  /// True when the file is to take the place of one that stands under its name.
  bool replaces() const { return replaces_; }
  /// The file variable written through.
  FileVar& file() { return f_; }
  /// The name a break must remove while the file is begun (as the process's current
  /// directory sees it): its own name when it was made under it, the hidden temporary
  /// name, or empty for a file without a name (it goes with the process by itself).
  const std::string& removable_name() const;

  /// Puts the finished file under its name (over the old file, when one stood there) and
  /// closes it. A failure leaves its I/O result with the host's reason, and the file goes:
  /// the old one stays as it was.
  void place();
  /// The file goes, and an old file of its name stays as it was; what is pending stays
  /// pending.
  void discard();

 private:
  enum class Kind {
    none,     // nothing begun
    named,    // made under its name at once (small and new)
    unnamed,  // a file without a name
    hidden,   // under the hidden temporary name temp_
  };
  // begin_if_free (`may_replace` false) and begin.
  bool start(const std::string& path, bool small, bool may_replace);
  // Begins the file as a new one under host_, which the lookup found free; false, with
  // nothing pending, when that did not decide it (the name is there after all, or the
  // directory refuses it).
  bool begin_new(bool small);
  // Opens the file without a name, or under the hidden temporary name (at once when
  // `small`), in the directory of host_; `mode` (permission bits, -1: none) the old file's,
  // given to it. False with the failure pending.
  bool begin_temporary(int mode, bool small);

  FileVar& f_;
  Kind kind_ = Kind::none;
  bool replaces_ = false;
  std::string host_;  // the host name the file is to take
  std::string temp_;  // the hidden temporary name (Kind::hidden, and while an unnamed file
                      // replaces another)
};

}  // namespace vyko::platform
