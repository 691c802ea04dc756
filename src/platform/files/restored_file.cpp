#include "platform/files/restored_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/host_files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/host/host.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

// The directory part of `host` with its closing '/' ("./" for none), and the name after it.
std::string directory_of(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string("./") : host.substr(0, slash + 1);
}
std::string name_of(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// The hidden temporary name of a file to be named `host`.
std::string hidden_name_of(const std::string& host) {
  return directory_of(host) + "." + name_of(host) + ".vyko-tmp";
}

void fail_errno(int err, const std::string& host) {
  set_io_failure(detail::dos_error_of_path(err, host), err);
}

// Closes the descriptor of `f` with nothing reported (the file is given up).
void drop_descriptor(FileVar& f) {
  if (f.fd < 0) return;
  detail::drop_read_window(f.fd);
  os().close(f.fd);
  f.fd = -1;
}

// Removes `name`, which this run made.
void remove_name(const std::string& name) {
  if (os().unlink(name.c_str()) == 0) detail::note_name_removed(name);
}

}  // namespace

RestoredFile::RestoredFile(FileVar& f) : f_(f) {}

RestoredFile::~RestoredFile() {
  discard();
}

const std::string& RestoredFile::removable_name() const {
  static const std::string none;
  if (kind_ == Kind::named) return host_;
  if (kind_ == Kind::hidden) return temp_;
  return none;
}

bool RestoredFile::begin_if_free(const std::string& path, bool small) {
  return start(path, small, false);
}

bool RestoredFile::begin(const std::string& path, bool small) {
  return start(path, small, true);
}

bool RestoredFile::start(const std::string& path, bool small, bool may_replace) {
  discard();
  assign_file(f_, path);
  if (io_result_pending()) return false;
  const std::string spelled = to_host_separators(path);
  if (spelled.empty() || detail::has_drive_letter(spelled)) {
    if (may_replace) (void)detail::host_name_of(f_);  // says why
    return false;
  }
  // The name as the lookups see it (the listing is remembered, so this costs no host call
  // as a rule): free when no spelling of it is known.
  bool found = false;
  host_ = detail::resolve_host_path(spelled, &found);
  replaces_ = false;
  if (host_ == spelled && !found && begin_new(small)) return true;
  if (io_result_pending() || !may_replace) {
    if (!may_replace) (void)take_io_result();
    return false;
  }
  struct stat st;
  if (os().lstat(host_.c_str(), &st) != 0) {
    // Free after all (removed meanwhile), or it cannot be looked at, or the directory
    // refused the new file: made as new, which says why when it cannot be.
    if (small && errno == ENOENT) {
      const int fd = detail::with_room([&] {
        return os().open(host_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      });
      if (fd < 0) {
        fail_errno(errno, host_);
        return false;
      }
      if (!detail::adopt_new_file(f_, fd, host_)) return false;
      detail::note_name_created(host_);
      kind_ = Kind::named;
      return true;
    }
    return begin_temporary(-1, false);
  }
  int mode = -1;
  if (!S_ISLNK(st.st_mode)) {
    // Only what could be written over may be replaced: a read-only file, one this user may
    // not write, a directory in the way stops the restore, as writing it would (though a
    // rename could replace it).
    const bool regular = S_ISREG(st.st_mode);
    if (!regular || (st.st_mode & S_IWUSR) == 0) {
      const bool dir = S_ISDIR(st.st_mode);
      set_io_failure(kDosAccessDenied, dir ? EISDIR : 0,
                     dir ? nullptr : (regular ? "it is read-only" : "not a regular file"));
      return false;
    }
    if (os().may_write(host_.c_str()) != 0) {
      fail_errno(errno, host_);
      return false;
    }
    mode = static_cast<int>(st.st_mode & 07777);
  }
  replaces_ = true;
  return begin_temporary(mode, small);
}

bool RestoredFile::begin_new(bool small) {
  if (small) {
    // An exclusive create, which also fails on a name that appeared meanwhile.
    if (!detail::create_new(f_, host_)) return false;
    if (f_.fd < 0) {
      (void)take_io_result();  // made, but read-only under the umask: said as a refusal
      return false;
    }
    kind_ = Kind::named;
    return true;
  }
  struct stat st;
  if (os().lstat(host_.c_str(), &st) == 0 || errno != ENOENT) return false;
  if (begin_temporary(-1, false)) return true;
  (void)take_io_result();  // the directory refuses it: the lookup below says why
  return false;
}

bool RestoredFile::begin_temporary(int mode, bool small) {
  const std::string dir = directory_of(host_);
  // A small file is written in a moment: under the hidden name at once (a link from no
  // name to it would cost a host call more). A larger one has no name until it is whole.
  int fd = -1;
  if (!small) {
    fd = detail::with_room(
        [&] { return os().open_unnamed(dir.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY, 0666); });
  }
  Kind kind = Kind::unnamed;
  std::string named = host_;
  if (small || (fd < 0 && errno == EOPNOTSUPP)) {
    // A small file, or no files without a name here: the hidden temporary name, whose
    // leftover from a run that was killed is this run's to replace.
    kind = Kind::hidden;
    named = temp_ = hidden_name_of(host_);
    const auto make = [&] {
      return detail::with_room([&] {
        return os().open(temp_.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
      });
    };
    fd = make();
    if (fd < 0 && errno == EEXIST && os().unlink(temp_.c_str()) == 0) fd = make();
  }
  if (fd < 0) {
    fail_errno(errno, host_);
    return false;
  }
  if (!detail::adopt_new_file(f_, fd, named)) {
    if (kind == Kind::hidden) os().unlink(temp_.c_str());
    return false;
  }
  if (kind == Kind::hidden) detail::note_name_created(temp_);
  kind_ = kind;
  detail::FileBook& book = detail::book(f_);
  if (mode >= 0 && static_cast<std::uint32_t>(mode) != (book.id.mode & 07777)) {
    if (os().fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      fail_errno(errno, host_);
      discard();
      return false;
    }
    book.id.mode = (book.id.mode & ~std::uint32_t{07777}) | static_cast<std::uint32_t>(mode);
  }
  return true;
}

void RestoredFile::place() {
  flush_text_before_io();
  if (kind_ == Kind::none) return;
  if (io_result_pending()) return discard();
  const Kind kind = kind_;
  kind_ = Kind::none;
  if (kind == Kind::named) {
    close_file(f_);
    if (io_result_pending()) remove_name(host_);
    return;
  }
  if (kind == Kind::hidden) {
    // Closed first, so that a failure of the close is known before the name moves.
    close_file(f_);
    if (!io_result_pending() && os().rename(temp_.c_str(), host_.c_str()) != 0) {
      fail_errno(errno, host_);
    }
    if (io_result_pending()) {
      remove_name(temp_);
      return;
    }
    detail::note_name_removed(temp_);
    detail::note_name_created(host_);
    detail::book(f_).host = host_;
    return;
  }
  // A file without a name: linked to its name when it is new; linked to the hidden name
  // and renamed over the old file when it replaces one (a link cannot replace).
  const std::string& link_to = replaces_ ? (temp_ = hidden_name_of(host_)) : host_;
  int r = os().link_fd(f_.fd, link_to.c_str());
  int err = errno;
  if (r != 0 && err == EEXIST && replaces_ && os().unlink(temp_.c_str()) == 0) {
    r = os().link_fd(f_.fd, link_to.c_str());  // a leftover of a run that was killed
    err = errno;
  }
  if (r != 0) {
    set_io_failure(detail::dos_error_of_path(err, host_), err,
                   err == EEXIST ? "another program made a file of this name meanwhile" : nullptr);
    drop_descriptor(f_);
    return;
  }
  if (replaces_ && os().rename(temp_.c_str(), host_.c_str()) != 0) {
    fail_errno(errno, host_);
    os().unlink(temp_.c_str());
    drop_descriptor(f_);
    return;
  }
  detail::note_name_created(host_);
  detail::book(f_).host = host_;
  close_file(f_);  // placed: a failure of the close is reported, the file stays
}

void RestoredFile::discard() {
  if (kind_ == Kind::none) return;
  const Kind kind = kind_;
  kind_ = Kind::none;
  // Only the file this run made goes: a name that leads elsewhere now is someone else's.
  const std::string& name = kind == Kind::named ? host_ : temp_;
  bool ours = false;
  if (kind != Kind::unnamed && f_.fd >= 0) {
    struct stat open_st, named_st;
    ours = os().fstat(f_.fd, &open_st) == 0 && os().lstat(name.c_str(), &named_st) == 0 &&
           open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
  }
  drop_descriptor(f_);
  detail::book(f_).opened.reset();
  if (ours) remove_name(name);
}

}  // namespace vyko::platform
