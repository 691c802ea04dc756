#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Reusable unnamed temporary files for the targets, so one input costs no file creation.
namespace vyko::fuzz {

/// Descriptor of scratch file `which` (0 to 3), emptied and positioned at 0.
int scratch_file(int which);
/// Writes n bytes at `p` into `fd` from position 0 and leaves it at 0.
void put_bytes(int fd, const std::uint8_t* p, std::size_t n);
/// The whole content of `fd`.
std::string all_bytes(int fd);
/// Sends the program's console text to /dev/null (a failure message is not a finding).
void quiet_console();
/// Stops the run: a finding (the fuzzer reports it with the input).
[[noreturn]] void finding(const char* what);

}  // namespace vyko::fuzz
