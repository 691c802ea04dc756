#pragma once
#include <string>

namespace vyko::platform {

/// Records the command line; the entry point calls it before anything else.
void set_params(int argc, const char* const* argv);
/// The n-th command-line word (1-based), empty when absent.
std::string parameter(int n);
/// The number of command-line words after the program name.
int parameter_count();

}  // namespace vyko::platform
