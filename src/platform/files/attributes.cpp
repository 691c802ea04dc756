#include "platform/files/attributes.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files/host_files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/host/host.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

// The stat() of the file `f` names, and its host name (errno tells a failure). When the
// last open of `f` found its name as spelled, that spelling is tried first: a name that
// exists as spelled resolves to itself.
bool stat_by_name(const FileVar& f, std::string& host, struct stat& st) {
  const std::string spelled = to_host_separators(f.path);
  if (detail::book(f).host == spelled && os().stat(spelled.c_str(), &st) == 0) {
    host = spelled;
    return true;
  }
  host = detail::resolve_host_path(f.path);
  return os().stat(host.c_str(), &st) == 0;
}

}  // namespace

namespace detail {

std::uint8_t dos_attr_of_mode(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  std::uint8_t attr = 0;
  if (S_ISREG(st.st_mode)) attr |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  return attr;
}

std::uint8_t dos_attr_of(const std::string& host_path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  return static_cast<std::uint8_t>(dos_attr_of_mode(st) | read_dos_xattr(host_path));
}

}  // namespace detail

void get_attributes(FileVar& f, std::uint16_t& attr) {
  flush_text_before_io();
  if (detail::has_drive_letter(f.path)) return set_service_failure(kDosPathNotFound, ENOENT);
  std::string host;
  struct stat st;
  if (!stat_by_name(f, host, st)) {
    const int err = errno;
    return set_service_failure(detail::dos_error_of_path(err, host), err);
  }
  attr = detail::dos_attr_of(host, st);
  set_dos_error(0);
}

std::uint16_t attributes_of_open(const FileVar& f, const ContentIdentity& status) {
  flush_text_before_io();
  struct stat st {};
  st.st_mode = static_cast<mode_t>(status.mode);
  std::uint8_t attr = detail::dos_attr_of_mode(st);
  if (f.fd >= 0 && !S_ISDIR(st.st_mode)) attr |= detail::read_dos_xattr_of(f.fd);
  return attr;
}

void set_attributes_of_open(FileVar& f, std::uint16_t attr) {
  flush_text_before_io();
  if (f.fd < 0) return set_service_failure(kDosInvalidHandle);
  detail::FileBook& book = detail::book(f);
  const bool plain = (attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) == 0;
  const auto mode = static_cast<mode_t>(book.id.mode & 07777);
  if (plain && book.no_dos_xattr && (mode & S_IWUSR) != 0) {
    set_dos_error(0);
    return;
  }
  const bool read_only = (attr & kAttrReadOnly) != 0;
  const mode_t wanted = read_only ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  const auto bits = static_cast<std::uint8_t>(attr & 0xFF);
  const bool has_none = book.no_dos_xattr;
  if ((bits & (kAttrHidden | kAttrSystem)) != 0) book.no_dos_xattr = false;
  // As by name: the extended attribute while the file may still be written.
  if (read_only) detail::write_dos_xattr_of(f.fd, bits, has_none);
  if (wanted != mode) {
    if (os().fchmod(f.fd, wanted) != 0) {
      const int err = errno;
      return set_service_failure(dos_error_of_failure(err), err);
    }
    book.id.mode = (book.id.mode & ~std::uint32_t{07777}) | wanted;
  }
  if (!read_only) detail::write_dos_xattr_of(f.fd, bits, has_none);
  set_dos_error(0);
}

void set_attributes(FileVar& f, std::uint16_t attr) {
  flush_text_before_io();
  if (detail::has_drive_letter(f.path)) return set_service_failure(kDosPathNotFound, ENOENT);
  // A file this program has just made, writable and without an attribute, that is to stay
  // so: nothing to change, and no need to look at the name.
  const bool plain = (attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) == 0;
  if (plain && detail::book(f).no_dos_xattr && (detail::book(f).id.mode & S_IWUSR) != 0) {
    set_dos_error(0);
    return;
  }
  std::string host;
  struct stat st;
  if (!stat_by_name(f, host, st)) {
    const int err = errno;
    return set_service_failure(detail::dos_error_of_path(err, host), err);
  }
  const bool read_only = (attr & kAttrReadOnly) != 0;
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = read_only ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  const auto bits = static_cast<std::uint8_t>(attr & 0xFF);
  // A file this program has just created (the same one: nothing has replaced it) has no
  // attribute to remove.
  const bool has_none = detail::book(f).no_dos_xattr &&
                        detail::book(f).id.dev == static_cast<std::uint64_t>(st.st_dev) &&
                        detail::book(f).id.ino == static_cast<std::uint64_t>(st.st_ino);
  if ((bits & (kAttrHidden | kAttrSystem)) != 0) detail::book(f).no_dos_xattr = false;
  // Writing an extended attribute needs write permission, so it goes before the write
  // bits are taken away and after they are given.
  if (read_only) detail::write_dos_xattr(host, bits, has_none);
  if (wanted != mode && os().chmod(host.c_str(), wanted) != 0) {
    const int err = errno;
    return set_service_failure(detail::dos_error_of_path(err, host), err);
  }
  if (!read_only) detail::write_dos_xattr(host, bits, has_none);
  set_dos_error(0);
}

}  // namespace vyko::platform
