#pragma once
#include "platform/files/files.h"

// A second file variable on an open file, for the tests of the file layer.
namespace vyko::test {

/// Binds `copy` to the file `of` is open on, through a duplicate of its descriptor (the
/// position is shared; close_file really closes it). Leaves 103 when `of` is closed, and
/// does nothing while an I/O result is pending.
void duplicate_file(platform::FileVar& copy, const platform::FileVar& of);

}  // namespace vyko::test
