// The extract command D on an arbitrary archive file, run in a fresh output directory
// with its questions answered from a fixed key script, under the code page and locale the
// input's last byte chooses. It must end with exit code 0, 1
// or 99, leave the archive as it was, create nothing outside the output directory, and
// create nothing in it but regular files.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/command_run.h"
#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"

namespace {
// Answers for the release-level and overwrite questions; once used up, every further
// question reads Esc (no).
inline constexpr const char* kAnswers = "yYnNyynnYyNnyn";
}  // namespace

int vyko_fuzz_extract(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  const std::string& dir = fuzz::work_dir();
  const std::string archive = dir + "/ARC.VY";
  const std::string out = dir + "/out";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::write_whole_file(archive, data, size);
  fuzz::choose_code_page_and_locale(size > 0 ? data[size - 1] : 0);
  if (::mkdir(out.c_str(), 0700) != 0) fuzz::finding("cannot make the output directory");

  const int code = fuzz::run_command(out, {"d", "../ARC.VY"}, kAnswers);
  if (code != 0 && code != 1 && code != 99) {
    fuzz::finding("the extract command ended with an unexpected exit code");
  }
  if (fuzz::dir_names(dir) != std::vector<std::string>{"ARC.VY", "out"}) {
    fuzz::finding("something was created outside the output directory");
  }
  if (fuzz::read_whole_file(archive) != bytes) fuzz::finding("the archive was changed");
  for (const std::string& name : fuzz::dir_names(out)) {
    struct stat st;
    if (::lstat((out + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fuzz::finding("something other than a regular file was created");
    }
  }
  fuzz::remove_tree(out);
  return 0;
}

namespace {
const bool registered_extract = vyko::fuzz::register_target("extract", vyko_fuzz_extract);
}
