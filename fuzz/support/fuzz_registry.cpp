/*
 * Holds the list targets join from static initialisers; being function-local, it exists before the
 * first one runs.
 */
#include "fuzz_registry.h"

namespace vyko::fuzz {
namespace {
std::vector<Registered>& list() {
  static std::vector<Registered> all;
  return all;
}
}  // namespace

bool register_target(const char* name, Target run) {
  list().push_back({name, run});
  return true;
}

const std::vector<Registered>& targets() {
  return list();
}

}  // namespace vyko::fuzz
