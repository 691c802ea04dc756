/*
 * Writes the closing reports of commands that can't go on. The host's reason goes out through
 * notice first, because end_with_message writes its message and then ends the program.
 */
#include <string>

#include "console/console.h"
#include "platform/files/fd_io.h"
#include "platform/files/io_result.h"
#include "platform/process/exit.h"
#include "platform/text/text_output.h"

namespace vyko {

void write_problem(std::string_view message) {
  platform::end_line();
  platform::write_line(message);
  platform::end_line();
}

void end_with_message(std::string_view message, int code) {
  write_problem(message);
  platform::end_program(code);
}

void end_disk_full(std::string_view path, std::string_view why) {
  // The stored reason is taken only when the caller gives none; if that is empty too, the notice
  // says the disk is full.
  const std::string last = why.empty() ? platform::take_short_write_reason() : std::string(why);
  platform::notice(printable(path) + ": " + (last.empty() ? "the disk is full" : last));
  end_with_message("\aDISK FULL???\a\r\n\aDISK FULL???\a", kDiskFullExit);
}

void end_engine_failure(std::uint16_t R, std::string_view why) {
  if (!why.empty()) platform::notice(why);
  end_with_message(
      "Error: " + std::to_string(R) + " returned from VYKO1213.OBJ - Program Terminated", 1);
}

std::string engine_failure_of(const platform::FileVar& a, const platform::FileVar& b) {
  // Taking the failure forgets it, even when its descriptor belongs to neither file and the answer
  // is empty. A negative descriptor is matched to no file.
  const platform::TransferFailure f = platform::take_transfer_failure();
  if (f.host_errno == 0) return "";
  for (const platform::FileVar* file : {&a, &b}) {
    if (f.fd >= 0 && f.fd == platform::file_handle(*file)) {
      return printable(file->path) + ": " + platform::errno_words(f.host_errno);
    }
  }
  return "";
}

}  // namespace vyko
