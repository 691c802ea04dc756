/*
 * Turns a command-line name into an archive path, supplying the default extension before any
 * upper-casing.
 */
#include "commands/shared/archive_name.h"

#include "platform/files/paths.h"
#include "platform/text/code_page.h"

namespace vyko {

std::string archive_path(std::string_view param, bool expand) {
  const std::string full =
      expand ? platform::expand_path(param) : platform::to_host_separators(param);
  platform::PathParts parts = platform::split_path(full, false);
  if (parts.ext.empty()) parts.ext = ".VY";
  std::string path = parts.dir + parts.name + parts.ext;
  // "docs" becomes "DOCS.VY" without `expand`; with it, no case is changed here.
  return expand ? path : platform::upper_ascii(path);
}

}  // namespace vyko
