/*
 * Turns an archive name as typed into a path, supplying an extension when it has none.
 */
#include "commands/archive_name.h"

#include "platform/paths.h"

namespace vyko {

std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string archive_path(std::string_view param, bool expand) {
  const std::string full = expand ? platform::fexpand(param) : platform::to_host_separators(param);
  platform::PathParts parts = platform::fsplit(full, false);
  if (parts.ext.empty()) parts.ext = ".VY";
  std::string path = parts.dir + parts.name + parts.ext;
  // Unexpanded, docs/new becomes DOCS/NEW.VY, directory included; expanded, the case stays as
  // fexpand gave it.
  return expand ? path : upper_ascii(path);
}

}  // namespace vyko
