#pragma once
#include <cstddef>

// Test seam for the disk failures the host cannot be made to give on demand: one chosen
// read or write of a file descriptor fails with a given errno, or moves only half of its
// bytes. Armed only by the environment variable VYKO_FAULT, read once at the first disk
// read or write; without it nothing ever fires. The form is "<op>:<n>:<how>": op is read
// or write, n counts that op's calls on descriptors other than the standard streams from
// 1, how is an errno number or "short". A fault that fires says so on standard error.
namespace vyko::platform {

enum class FaultOp { read, write };

/// For the call of `op` about to move `n` bytes on `fd`: the errno it must fail with, or 0
/// to go on with `n` bytes (halved by a short fault). Never ends the program.
int injected_fault(FaultOp op, int fd, std::size_t& n);
/// True when VYKO_FAULT names a fault to inject.
bool fault_injection_armed();

}  // namespace vyko::platform
