// The long-option commands that read any bytes as an archive: vyko --test, --json and
// --salvage on an arbitrary file. Each must end with exit code 0 or 1 and leave the archive
// as it was; --salvage must create nothing outside its output directory, nothing in it but
// regular files, and only files whose size and CRC are those a header in the input states.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/command_run.h"
#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "archive/file_header.h"
#include "engine/crc16.h"

namespace {

// The size and CRC every header in `bytes` states, wherever the signature stands.
std::set<std::pair<std::int64_t, std::uint16_t>> stated_contents(const std::string& bytes) {
  std::set<std::pair<std::int64_t, std::uint16_t>> all;
  for (std::size_t at = bytes.find("VYvy"); at != std::string::npos && at + 122 <= bytes.size();
       at = bytes.find("VYvy", at + 1)) {
    const vyko::FILEHEADER h =
        vyko::decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
    all.insert({h.ORIGFILESIZE, h.FILECRC});
  }
  return all;
}

// The command line run with its notices on standard error dropped.
int quietly(const std::string& cwd, const std::vector<std::string>& args) {
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || null < 0) vyko::fuzz::finding("cannot put standard error aside");
  ::dup2(null, 2);
  ::close(null);
  const int code = vyko::fuzz::run_command(cwd, args, "");
  ::dup2(saved, 2);
  ::close(saved);
  return code;
}

}  // namespace

int vyko_fuzz_salvage(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  const std::string& dir = fuzz::work_dir();
  const std::string archive = dir + "/ARC.VY";
  const std::string out = dir + "/out";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::write_whole_file(archive, data, size);
  if (::mkdir(out.c_str(), 0700) != 0) fuzz::finding("cannot make the output directory");

  for (const char* command : {"--test", "--json"}) {
    const int code = quietly(dir, {command, "ARC.VY"});
    if (code != 0 && code != 1) fuzz::finding("--test or --json ended with an unexpected code");
  }
  const int code = quietly(dir, {"--salvage", "ARC.VY", "--to", "out"});
  if (code != 0 && code != 1) fuzz::finding("--salvage ended with an unexpected exit code");

  if (fuzz::dir_names(dir) != std::vector<std::string>{"ARC.VY", "out"}) {
    fuzz::finding("something was created outside the output directory");
  }
  if (fuzz::read_whole_file(archive) != bytes) fuzz::finding("the archive was changed");
  const auto stated = stated_contents(bytes);
  for (const std::string& name : fuzz::dir_names(out)) {
    const std::string path = out + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fuzz::finding("something other than a regular file was delivered");
    }
    ::chmod(path.c_str(), 0600);  // a delivered read-only file must still be read
    const std::string content = fuzz::read_whole_file(path);
    const std::uint16_t crc =
        crc16_update(0, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    if (stated.count({static_cast<std::int64_t>(content.size()), crc}) == 0) {
      fuzz::finding("a delivered file has a size and CRC that no header states");
    }
  }
  fuzz::remove_tree(out);
  return 0;
}

namespace {
const bool registered_salvage = vyko::fuzz::register_target("salvage", vyko_fuzz_salvage);
}
