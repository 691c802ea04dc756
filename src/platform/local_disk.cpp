#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/host_files.h"

namespace vyko::platform::detail {
namespace {
std::vector<std::pair<std::uint64_t, bool>> g_known;  // per device: a local disk
}  // namespace

void forget_local_disks() {
  g_known.clear();
}

bool on_local_disk(std::uint64_t dev, int fd, const char* path) {
  auto& known = g_known;
  for (const auto& [d, local] : known)
    if (d == dev) return local;
  unsigned long type = 0;
  if (os().fs_type(fd, path, &type) != 0) return false;
  static constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0xF2F52010,  // f2fs
      0x794C7630,  // overlay (on one of these)
  };
  const bool local = std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
  known.emplace_back(dev, local);
  return local;
}

}  // namespace vyko::platform::detail
