#include "commands/add/size_limit.h"

#include "platform/text/code_page.h"

namespace vyko {

namespace {

// A bell, the name (DOS bytes, as the console shows them), then the reason. Built by appending: GCC
// 12 warns (falsely, -Wrestrict) about the inlined copies of a chain of operator+.
std::string not_added(std::string_view name, std::string_view reason) {
  std::string s(1, '\a');
  s.append(platform::console_text(name)).append(" not added: ").append(reason);
  return s;
}

}  // namespace

std::string too_large_message(std::string_view name) {
  return not_added(name, "too large for an archive entry (limit 2 GiB)");
}

std::string archive_full_message(std::string_view name) {
  return not_added(name, "the archive would grow past 2 GiB");
}

}  // namespace vyko
