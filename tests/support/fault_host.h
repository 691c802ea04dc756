#pragma once
#include <string>
#include <string_view>
#include <vector>

// The fault layer of the tests: a table of host operations in front of the real one that
// makes the Nth call of one chosen operation fail with a chosen errno, or, for read and
// write, move only half of its bytes, or kills the program outright at that call (as a
// power cut would), or makes every call from the Nth on wait a millisecond first (so that
// a test's signal lands in the middle of that work). Built into test programs only; the
// vyko_fault program arms it from the environment variable VYKO_FAULT ("<op>:<n>:<how>",
// how an errno number, "short", "kill" or "slow"; up to four such plans separated by
// commas). Reads and writes on descriptors 0-2
// (the console) are not counted.
// A fault that fires says so on standard error: "vyko: injected fault: <op> <n> ...".
namespace vyko::test {

/// The names of the operations a fault can be injected into, in the table's order.
const std::vector<std::string>& fault_operations();
/// Arms the faults described by `plans` and puts the fault layer in front of the host;
/// false (and nothing armed) when a plan names no known operation or failure.
bool arm_fault(std::string_view plans);

}  // namespace vyko::test
