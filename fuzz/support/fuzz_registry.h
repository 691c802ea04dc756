#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The fuzz targets known to this build, by name; the corpus replay test walks them.
namespace vyko::fuzz {

using Target = int (*)(const std::uint8_t*, std::size_t);

struct Registered {
  const char* name;  // also the folder fuzz/corpus/<name>
  Target run;
};

/// Adds a target to the list; returns true (for use as a static initialiser).
bool register_target(const char* name, Target run);
/// Every registered target.
const std::vector<Registered>& targets();

}  // namespace vyko::fuzz
