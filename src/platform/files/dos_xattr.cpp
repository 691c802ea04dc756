#include <cstdint>
#include <cstdio>

#include "platform/files/attributes.h"
#include "platform/files/host_files.h"
#include "platform/host/host.h"

// Hidden and system have no host meaning; they live in user.DOSATTRIB as "0x" and two
// hex digits (the form Samba reads), where the file system keeps extended attributes.
namespace vyko::platform::detail {
namespace {

constexpr const char* kXattrName = "user.DOSATTRIB";
constexpr std::uint8_t kKeptBits = kAttrHidden | kAttrSystem;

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
  return static_cast<std::uint8_t>(value & kKeptBits);
}

}  // namespace

std::uint8_t read_dos_xattr(const std::string& host_path) {
  char buf[16];
  const ssize_t n = os().getxattr(host_path.c_str(), kXattrName, buf, sizeof buf);
  return parse(buf, n);
}

std::uint8_t read_dos_xattr_of(int fd) {
  char buf[16];
  const ssize_t n = os().fgetxattr(fd, kXattrName, buf, sizeof buf);
  return parse(buf, n);
}

namespace {

// Writes `attr`'s kept bits with `set` (name, text, size) or removes them with `remove`.
template <class Set, class Remove>
void write_kept(std::uint8_t attr, bool has_none, Set set, Remove remove) {
  const std::uint8_t kept = attr & (kKeptBits | kAttrReadOnly | kAttrArchive);
  if ((kept & kKeptBits) == 0) {
    if (!has_none) remove(kXattrName);  // harmless when absent
    return;
  }
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(kept));
  set(kXattrName, text, 4);  // dropped where unsupported
}

}  // namespace

void write_dos_xattr(const std::string& host_path, std::uint8_t attr, bool has_none) {
  write_kept(
      attr, has_none,
      [&](const char* name, const char* text, std::size_t n) {
        os().setxattr(host_path.c_str(), name, text, n, 0);
      },
      [&](const char* name) { os().removexattr(host_path.c_str(), name); });
}

void write_dos_xattr_of(int fd, std::uint8_t attr, bool has_none) {
  write_kept(
      attr, has_none,
      [fd](const char* name, const char* text, std::size_t n) {
        os().fsetxattr(fd, name, text, n, 0);
      },
      [fd](const char* name) { os().fremovexattr(fd, name); });
}

}  // namespace vyko::platform::detail
