#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

// Helpers shared inside the files room only (this header includes POSIX types).
#include "platform/files/files.h"
#include "platform/files/host_cache.h"

namespace vyko::platform::detail {

/// The ContentIdentity of a file whose stat() is `st`.
ContentIdentity content_identity_of(const struct stat& st);

/// The host path `path` names: '\' taken as '/', each component matched by its exact
/// spelling, else case-insensitively in its directory (the first in byte order); the
/// rest is kept as given once a component does not exist. With `found`, true is stored
/// there when the lookup found its last name in some spelling, false when it found it
/// absent (left as it is when the lookup did not tell). Leaves nothing pending.
std::string resolve_host_path(std::string_view path, bool* found = nullptr);
/// The host path `path` as it is, but for its last component, found case-insensitively in
/// its directory (the first in byte order) when nothing of that spelling is there; `path`
/// itself when nothing matches. Leaves nothing pending.
std::string resolve_leaf(const std::string& path);
/// Tells the remembered listing of its directory that this program made the name `host_path`
/// (as resolve_host_path gave it); the directory's new times are recorded with it.
void note_name_created(const std::string& host_path);
/// Tells the remembered listing of its directory that this program removed `host_path`.
void note_name_removed(const std::string& host_path);
/// True when `path` begins with a drive letter and ':' (a drive that does not exist here).
bool has_drive_letter(std::string_view path);
/// The DOS error number of a failed operation on `host_path`: like dos_error_of_errno, but
/// a missing name whose directory does not exist either is 3 (path not found), not 2.
std::uint16_t dos_error_of_path(int err, const std::string& host_path);
/// The DOS attribute bits the mode of `st` gives: directory, or archive and read-only.
std::uint8_t dos_attr_of_mode(const struct stat& st);
/// The DOS attribute bits of the file at `host_path` whose stat() is `st`.
std::uint8_t dos_attr_of(const std::string& host_path, const struct stat& st);
/// The hidden and system bits kept in the extended attribute user.DOSATTRIB of the file at
/// `host_path` (0 when none).
std::uint8_t read_dos_xattr(const std::string& host_path);
/// read_dos_xattr of the file open on `fd`.
std::uint8_t read_dos_xattr_of(int fd);
/// Keeps the hidden and system bits of `attr` in user.DOSATTRIB (removed when both are
/// clear); silently does nothing where the file system has no extended attributes. With
/// `has_none`, the file is known to have no such attribute and nothing is removed.
void write_dos_xattr(const std::string& host_path, std::uint8_t attr, bool has_none);
/// write_dos_xattr of the file open on `fd`.
void write_dos_xattr_of(int fd, std::uint8_t attr, bool has_none);
/// Creates `host` for `f` when no file of that name exists (an exclusive create, no lookup
/// before): true when that decided the outcome (`f` open on the new empty file, or a
/// failure pending), false when a file of that name exists or the create failed as an open
/// of it would.
bool create_new(FileVar& f, const std::string& host);
/// Takes the new file `fd` just made for `host` into `f`; false (access denied, `fd`
/// closed) when the umask made it read-only or its status cannot be read.
bool adopt_new_file(FileVar& f, int fd, const std::string& host);
/// The host name for an open or create of `f`, or empty after leaving a result (a drive
/// letter names a drive that does not exist here).
std::string host_name_of(const FileVar& f);

}  // namespace vyko::platform::detail
