#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/host_files.h"

namespace vyko::platform::detail {

bool on_local_disk(std::uint64_t dev, int fd, const char* path) {
#if defined(__linux__)
  static std::vector<std::pair<std::uint64_t, bool>> known;  // per device
  for (const auto& [d, local] : known)
    if (d == dev) return local;
  struct statfs fs;
  if ((fd >= 0 ? ::fstatfs(fd, &fs) : ::statfs(path, &fs)) != 0) return false;
  static constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0xF2F52010,  // f2fs
      0x794C7630,  // overlay (on one of these)
  };
  const auto type = static_cast<unsigned long>(fs.f_type);
  const bool local = std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
  known.emplace_back(dev, local);
  return local;
#else
  (void)dev;
  (void)fd;
  (void)path;
  return false;
#endif
}

}  // namespace vyko::platform::detail
