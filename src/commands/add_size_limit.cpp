/*
 * Words the two refusals that add_entry ends the program with: a bell, the name's bytes
 * unconverted, then the reason.
 */
#include "commands/add_size_limit.h"

namespace vyko {

std::string too_large_message(std::string_view name) {
  return "\a" + std::string(name) + " not added: too large for an archive entry (limit 2 GiB)";
}

std::string archive_full_message(std::string_view name) {
  return "\a" + std::string(name) + " not added: the archive would grow past 2 GiB";
}

}  // namespace vyko
