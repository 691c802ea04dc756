#pragma once
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "platform/files/io_result.h"

// The one failure type: what failed, on which file, and the host's reason, as shared code
// returns it. Each command turns it into its report at its edge: the DOS commands into
// their DOS text on standard output (end_with_dos_report) with one line on standard error,
// the tools into one line on standard error (failure_words).
namespace vyko {

/// Which side of a restore failed: a failure to write the output never blames the archive.
enum class FailedSide { archive, output };

struct Failure {
  FailedSide side = FailedSide::output;
  std::string path;                  // the file concerned, as the reports name it
  platform::IoFailure io;            // its I/O result and the host's reason; result 0 with
                                     // an errno for a write a full disk cut short
  std::uint16_t engine = kEngineOk;  // the engine's R when it took its failure exit (its
                                     // message written), else $FFFF
};

/// The failure pending in the platform (its I/O result and reason) on `path`.
Failure pending_failure(FailedSide side, const std::string& path);
/// The reason of `f` in words ("permission denied", "the disk is full").
std::string failure_reason(const Failure& f);
/// "PATH: REASON": what a notice says of `f`.
std::string failure_words(const Failure& f);
/// The DOS commands' end after `f`, as the DOS program ended: the engine's failure line
/// when the engine failed, "DISK FULL???" (exit code 99) for a stored copy a full disk
/// cut short, else CHECKIO's report naming the file; before it, one line on standard error
/// with the reason.
[[noreturn]] void end_with_dos_report(const Failure& f);

}  // namespace vyko
