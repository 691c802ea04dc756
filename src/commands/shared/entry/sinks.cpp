/*
 * Delivers an entry's restored bytes to an open file or to memory; whatever stops a put goes
 * through refuse, which stores the failure and yields the false that put returns.
 */
#include "commands/shared/entry/sinks.h"

#include "platform/files/fd_io.h"

namespace vyko {

bool FileSink::put(const std::uint8_t* p, std::size_t n) {
  std::size_t put = 0;
  platform::block_write(f_, p, n, &put);
  if (put == n && !platform::io_result_pending()) return true;
  Failure f = pending_failure(FailedSide::output, f_.path);
  if (f.io.result == 0) f.io.host_errno = platform::take_transfer_errno();
  return refuse(std::move(f));
}

bool MemorySink::put(const std::uint8_t* p, std::size_t n) {
  // Since bytes_ never grows past limit_, this subtraction cannot wrap, whereas adding n to the
  // size could.
  if (n > limit_ - bytes_.size()) {
    Failure f;
    f.path = "memory";
    f.io = {platform::kDosNoMemory, 0, "the entry is larger than the memory given for it"};
    return refuse(std::move(f));
  }
  bytes_.insert(bytes_.end(), p, p + n);
  return true;
}

}  // namespace vyko
