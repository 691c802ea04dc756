#pragma once
#include <string>
#include <string_view>

// Path expansion and split, on '/' ('\' accepted on input and turned into '/').
namespace vyko::platform {

/// Turns every '\' into '/'.
std::string to_host_separators(std::string_view path);
/// Absolute path against the current directory, '.'/'..' and repeated separators
/// normalised, the last component upper-cased (directories keep their spelling). A path
/// beginning with a drive letter and ':' is returned unchanged (it names no drive here).
/// When the current directory cannot be named, a relative path stays relative ("./...").
std::string expand_path(std::string_view path);

struct PathParts {
  std::string dir;   // through the last '/' (or drive ':'), empty when none
  std::string name;  // up to the last '.' of the file name
  std::string ext;   // from the last '.', dot included; "." for a name ending in a dot
};
/// Splits `path`. With `cut_83`, name and extension are cut at 8 and 4 characters as
/// DOS did (masks); without it nothing is cut (an archive's own host name).
PathParts split_path(std::string_view path, bool cut_83);

/// The current directory, absolute, ending without '/' (except the root); "." when it
/// cannot be named (it was removed, or a directory above it cannot be read).
std::string get_dir();
/// Makes the directory `path` with every missing one above it, as `mkdir -p` does (0777 less
/// the umask), the existing ones found as change_dir finds them; nothing when it is a
/// directory already. A failure leaves its DOS error number pending with the host's reason:
/// "not a directory" where a file stands in the way, "permission denied" where a directory
/// cannot be made.
void make_dirs(std::string_view path);
/// Changes the current directory; an empty path does nothing. A failure leaves its DOS
/// error number as the pending I/O result (a drive letter gives 15).
void change_dir(std::string_view path);

}  // namespace vyko::platform
