// The list commands L and F on an arbitrary archive file, under the code page and locale
// the input's last byte chooses. Each must end with exit code 0 or 1 (a damaged archive
// ends the listing with a message, never by a crash or a hang) and leave the archive
// exactly as it was: the listing only reads it.
#include <cstdint>
#include <string>

#include "../support/command_run.h"
#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"

int vyko_fuzz_list(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  const std::string& dir = fuzz::work_dir();
  const std::string archive = dir + "/ARC.VY";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::write_whole_file(archive, data, size);
  fuzz::choose_code_page_and_locale(size > 0 ? data[size - 1] : 0);
  for (const char* command : {"l", "f"}) {
    const int code = fuzz::run_command(dir, {command, "arc"}, "");
    if (code != 0 && code != 1) fuzz::finding("the listing ended with an unexpected exit code");
    if (fuzz::read_whole_file(archive) != bytes) fuzz::finding("the listing changed the archive");
  }
  return 0;
}

namespace {
const bool registered_list = vyko::fuzz::register_target("list", vyko_fuzz_list);
}
