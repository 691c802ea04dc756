/*
 * Passes the command line to run_program and returns its exit code.
 */
#include "main/run_program.h"

int main(int argc, char** argv) {
  return vyko::run_program(argc, argv);
}
