// vyko with the tests' fault layer in front of the host: VYKO_FAULT names the one call that
// fails ("<op>:<n>:<how>", see support/fault_host.h). For the fault-loop tests only.
#include <cstdio>
#include <cstdlib>

#include "main/run_program.h"
#include "support/fault_host.h"

int main(int argc, char** argv) {
  if (const char* plan = std::getenv("VYKO_FAULT"); plan != nullptr && *plan != '\0') {
    if (!vyko::test::arm_fault(plan)) {
      std::fprintf(stderr, "vyko_fault: no such fault: %s\n", plan);
      return 125;
    }
  }
  return vyko::run_program(argc, argv);
}
