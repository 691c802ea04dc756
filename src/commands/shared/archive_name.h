#pragma once
#include <string>
#include <string_view>

namespace vyko {

/// The archive's path from its command-line name, with ".VY" added when the name has no
/// extension (a trailing dot counts as one). `expand`: made absolute (C, D, R); otherwise
/// kept relative and upper-cased (L, F). Never cut: the archive's name is a host name.
std::string archive_path(std::string_view param, bool expand);

}  // namespace vyko
