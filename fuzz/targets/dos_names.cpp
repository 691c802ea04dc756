// The DOS view of host names: mask matching (the DOS way and the shell way) and the
// user.DOSATTRIB text of hidden and system. Byte 0 chooses the code page and locale; the
// rest is a mask and a name separated by the first zero byte, and the same bytes are the
// attribute's stored value. Nothing may crash or hang, and:
//   - `*.*` matches exactly the valid 8.3 names, and a valid name matches itself, in any
//     case of its ASCII letters;
//   - a shell pattern `*` matches every name that does not begin with a dot, and a name
//     without wildcards matches itself;
//   - the attribute read back gives only hidden and system, and exactly the bits of the
//     last hex digit of a "0x" text (nothing for any other text); what set_attributes
//     writes reads back as written.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "../support/command_run.h"
#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "platform/files/attributes.h"
#include "platform/files/dos_mask.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/host/host.h"

namespace {

using vyko::platform::HostOps;

// The attribute's value as the host keeps it: the fuzzer's bytes, or what was last set.
std::string g_xattr;
bool g_has_xattr = false;

ssize_t fake_getxattr(const char*, const char*, void* value, std::size_t size) {
  if (!g_has_xattr) {
    errno = ENODATA;
    return -1;
  }
  if (g_xattr.size() > size) {
    errno = ERANGE;
    return -1;
  }
  g_xattr.copy(static_cast<char*>(value), g_xattr.size());
  return static_cast<ssize_t>(g_xattr.size());
}

int fake_setxattr(const char*, const char*, const void* value, std::size_t size, int) {
  g_xattr.assign(static_cast<const char*>(value), size);
  g_has_xattr = true;
  return 0;
}

int fake_removexattr(const char*, const char*) {
  g_has_xattr = false;
  return 0;
}

const HostOps& host_with_fake_xattr() {
  static const HostOps table = [] {
    HostOps h = vyko::platform::posix_host();
    h.getxattr = fake_getxattr;
    h.setxattr = fake_setxattr;
    h.removexattr = fake_removexattr;
    return h;
  }();
  return table;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hidden and system as the stored text gives them: "0x" (or "0X"), hex digits up to the
// end or a zero byte, of which the last one holds the two bits. A value longer than the
// 16 bytes read is not looked at.
std::uint16_t expected_bits(std::string_view v) {
  if (v.size() > 16 || v.size() < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X')) return 0;
  v.remove_prefix(2);
  v = v.substr(0, v.find('\0'));
  for (const char c : v) {
    if (hex_value(c) < 0) return 0;
  }
  return v.empty() ? 0 : static_cast<std::uint16_t>(hex_value(v.back()) & 0x06);
}

std::string ascii_lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

void check_masks(std::string_view mask, std::string_view name) {
  namespace p = vyko::platform;
  (void)p::dos_mask_match(mask, name);
  (void)p::shell_pattern_match(mask, name);
  const bool valid = p::is_dos_83_name(name);
  if (p::dos_mask_match("*.*", name) != valid) vyko::fuzz::finding("*.* and the 8.3 test differ");
  if (valid && !p::dos_mask_match(name, name)) vyko::fuzz::finding("a name does not match itself");
  if (valid && !p::dos_mask_match(ascii_lower(name), name)) {
    vyko::fuzz::finding("a name in lower case does not match it");
  }
  if (!p::shell_pattern_match("*", name) != (!name.empty() && name[0] == '.')) {
    vyko::fuzz::finding("the shell's * is wrong about a name");
  }
  if (name.find_first_of("*?") == std::string_view::npos && !p::shell_pattern_match(name, name)) {
    vyko::fuzz::finding("a shell pattern without wildcards does not match its own name");
  }
  // The notice of the names an add leaves out: a shell pattern's match is one, and `*.*`
  // reaches every name.
  if (p::shell_pattern_match(mask, name) && !p::host_name_match(mask, name)) {
    vyko::fuzz::finding("a host name the shell pattern matches is not reached");
  }
  if (!p::host_name_match("*.*", name)) vyko::fuzz::finding("*.* does not reach a host name");
  // The tools' masks: every stored name, whatever its bytes, is matched by `*.*` and by
  // itself (when it holds no wildcard), and a valid name as the directory search matches it.
  if (!p::stored_name_match("*.*", name)) vyko::fuzz::finding("*.* leaves out a stored name");
  if (name.find_first_of("*?") == std::string_view::npos && !p::stored_name_match(name, name)) {
    vyko::fuzz::finding("a stored name without wildcards does not match itself");
  }
  if (valid && p::stored_name_match(mask, name) != p::dos_mask_match(mask, name)) {
    vyko::fuzz::finding("the stored-name match and the DOS match differ on an 8.3 name");
  }
}

void check_attributes(std::string_view value, std::uint8_t set) {
  namespace p = vyko::platform;
  const std::string file = vyko::fuzz::work_dir() + "/ATTR.TXT";
  vyko::fuzz::write_whole_file(file, nullptr, 0);
  p::set_host(&host_with_fake_xattr());
  g_xattr.assign(value);
  g_has_xattr = true;
  p::FileVar f;
  p::assign_file(f, file);
  std::uint16_t attr = 0;
  p::get_attributes(f, attr);
  const bool read = p::take_io_result() == 0;
  // Written, then read back: hidden and system stay as set (read-only and archive come
  // from the file itself).
  const std::uint16_t wanted = set & 0x06;
  p::set_attributes(f, wanted);
  const bool written = p::take_io_result() == 0;
  std::uint16_t back = 0;
  p::get_attributes(f, back);
  const bool reread = p::take_io_result() == 0;
  p::set_host(nullptr);
  ::unlink(file.c_str());
  if (!read || !written || !reread) vyko::fuzz::finding("an attribute service failed");
  if ((attr & 0x06) != expected_bits(value)) vyko::fuzz::finding("the stored text read wrong");
  if ((back & 0x06) != wanted) vyko::fuzz::finding("hidden and system did not read back");
}

}  // namespace

int vyko_fuzz_dos_names(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  vyko::fuzz::choose_code_page_and_locale(data[0]);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t zero = rest.find('\0');
  const std::string_view mask = rest.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? "" : rest.substr(zero + 1);
  check_masks(mask, name);
  check_attributes(rest, data[0]);
  return 0;
}

namespace {
const bool registered_dos_names = vyko::fuzz::register_target("dos_names", vyko_fuzz_dos_names);
}
