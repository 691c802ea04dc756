/*
 * Keeps copies of the command-line words in one shared list that set_params replaces whole.
 */
#include "platform/process/params.h"

#include <vector>

namespace vyko::platform {
namespace {
std::vector<std::string> g_words;  // the words after the program name
}

void set_params(int argc, const char* const* argv) {
  g_words.clear();
  for (int i = 1; i < argc; ++i) g_words.emplace_back(argv[i]);
}

std::string parameter(int n) {
  // Checked before the subtraction: n = 0 would wrap to a huge index.
  if (n < 1 || static_cast<std::size_t>(n) > g_words.size()) return {};
  return g_words[static_cast<std::size_t>(n - 1)];
}

int parameter_count() {
  return static_cast<int>(g_words.size());
}

}  // namespace vyko::platform
