#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "platform/dir_search.h"
#include "platform/host.h"
#include "platform/host_files.h"

// Hidden and system have no host meaning; they live in user.DOSATTRIB as "0x" and two
// hex digits (the form Samba reads), where the file system keeps extended attributes.
namespace vyko::platform::detail {
namespace {

constexpr const char* XATTR_NAME = "user.DOSATTRIB";
constexpr std::uint8_t KEPT_BITS = ATTR_HIDDEN | ATTR_SYSTEM;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t parse(const char* buf, ssize_t n) {
  if (n < 3 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return 0;
  unsigned value = 0;
  for (ssize_t i = 2; i < n && buf[i] != '\0'; ++i) {
    const int d = hex_digit(buf[i]);
    if (d < 0) return 0;  // not our text form (Samba's binary form, say): ignored
    value = (value << 4 | static_cast<unsigned>(d)) & 0xFFFF;
  }
  return static_cast<std::uint8_t>(value & KEPT_BITS);
}

struct FileKey {
  std::uint64_t dev, ino;
  bool operator==(const FileKey&) const = default;
};
struct FileKeyHash {
  std::size_t operator()(const FileKey& k) const {
    return std::hash<std::uint64_t>()(k.dev * 31 + k.ino);
  }
};
FileKey key_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Bits read from files whose change time was settled, with that change time: any later
// change of the attribute would have moved it.
struct Remembered {
  struct timespec ctime;
  std::uint8_t bits;
};
inline constexpr std::size_t REMEMBERED_FILES = 8192;
std::unordered_map<FileKey, Remembered, FileKeyHash> g_read;
}  // namespace

std::uint8_t read_dos_xattr(const std::string& host_path, const struct stat& st,
                            std::int64_t seen_at) {
  const FileKey key = key_of(st);
  if (const auto it = g_read.find(key); it != g_read.end()) {
    if (it->second.ctime.tv_sec == st.st_ctim.tv_sec &&
        it->second.ctime.tv_nsec == st.st_ctim.tv_nsec) {
      return it->second.bits;
    }
    g_read.erase(it);
  }
  char buf[16];
  const ssize_t n = os().getxattr(host_path.c_str(), XATTR_NAME, buf, sizeof buf);
  const std::uint8_t bits = parse(buf, n);
  if (seen_at >= 0 && stamp_settled(st.st_ctim, seen_at) &&
      on_local_disk(static_cast<std::uint64_t>(st.st_dev), -1, host_path.c_str())) {
    if (g_read.size() >= REMEMBERED_FILES) g_read.clear();
    g_read[key] = {st.st_ctim, bits};
  }
  return bits;
}

void write_dos_xattr(const std::string& host_path, std::uint8_t attr, bool has_none) {
  const std::uint8_t kept = attr & (KEPT_BITS | ATTR_READONLY | ATTR_ARCHIVE);
  if ((kept & KEPT_BITS) == 0) {
    if (!has_none) os().removexattr(host_path.c_str(), XATTR_NAME);  // harmless when absent
    return;
  }
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(kept));
  os().setxattr(host_path.c_str(), XATTR_NAME, text, 4, 0);  // dropped where unsupported
}

}  // namespace vyko::platform::detail
