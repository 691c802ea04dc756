#pragma once
#include "platform/files.h"

// Files that are not files by name: the null device, for a restore that only counts and
// takes the CRC, and standard output, for a restore piped into another program.
namespace vyko::platform {

/// Opens the null device into `f` for writing: what is written there is dropped at the
/// cost of a system call per block. A failure leaves its I/O result.
void open_null_sink(FileVar& f);
/// Binds `f` to standard output (descriptor 1). Let it go with release_sink, never with
/// close_file, which would close the descriptor.
void bind_standard_output(FileVar& f);
/// Lets go of a sink: closes the null device; leaves standard output open.
void release_sink(FileVar& f);

}  // namespace vyko::platform
