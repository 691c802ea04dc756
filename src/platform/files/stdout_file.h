#pragma once
#include "platform/files/files.h"

// Standard output as a file, for a restore piped into another program.
namespace vyko::platform {

/// Binds `f` to standard output (descriptor 1). Let it go with release_sink, never with
/// close_file, which would close the descriptor.
void bind_standard_output(FileVar& f);
/// Lets go of standard output bound by bind_standard_output; the descriptor stays open.
void release_sink(FileVar& f);

}  // namespace vyko::platform
