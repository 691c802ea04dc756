/*
 * Carries an I/O failure out of the platform's pending state as a value, words it for notices, and
 * can put it back to end the program with the DOS report.
 */
#include "commands/shared/entry/failure.h"

#include "console/console.h"
#include "platform/files/files.h"
#include "platform/process/exit.h"
#include "platform/text/text_output.h"

namespace vyko {

Failure pending_failure(FailedSide side, const std::string& path) {
  Failure f;
  f.side = side;
  f.path = path;
  f.io = platform::take_io_failure();
  return f;
}

std::string failure_reason(const Failure& f) {
  if (f.io.result != 0) return platform::reason_of(f.io);
  if (f.io.host_errno != 0) return platform::errno_words(f.io.host_errno);
  return f.side == FailedSide::archive ? "a read failed" : "a write failed";
}

std::string failure_words(const Failure& f) {
  return printable(f.path) + ": " + failure_reason(f);
}

void end_with_dos_report(const Failure& f) {
  // The engine is tested first because its failures may carry an I/O result too.
  if (f.engine != kEngineOk) end_engine_failure(f.engine, failure_words(f));
  if (f.io.result == 0) end_disk_full(f.path, failure_reason(f));
  // pending_failure took the result away, so it is made pending again for CHECKIO to find.
  platform::set_io_failure(f.io);
  platform::FileVar file;
  file.path = f.path;
  CHECKIO(file);
  platform::end_program(1);  // not reached: CHECKIO ends the program on a pending result
}

}  // namespace vyko
