#include "platform/files/dos_mask.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/code_page.h"

// DOS name and mask matching. DOS compares the 11-character form of a name: 8 name and
// 3 extension characters, each part padded with blanks. A mask takes the same form,
// with '*' filling the rest of its part with '?', and '?' matching any character there,
// the padding blank included. A stored name of any bytes is compared the same way, its
// parts at whatever length they have.
namespace vyko::platform {
namespace {

bool dos_forbidden(unsigned char c) {
  if (is_control_byte(c)) return true;  // 128-255 are code page letters
  constexpr std::string_view forbidden = " \"*+,./:;<=>?[\\]|";
  return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// The characters of `s` (a character is the bytes of its UTF-8 form; any other byte is one).
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// The bytes of `s` as characters of their own.
std::vector<std::string_view> bytes_of(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.substr(i, 1));
  return out;
}

// One part of a mask against one part of a name, each a list of characters, compared as
// DOS compares its padded fields, position by position over `length` positions: past the
// end of either part stands a blank, '?' matches anything, '*' makes its own and every
// later position a '?', and any other character matches only itself.
bool padded_part_match(const std::vector<std::string_view>& mask,
                       const std::vector<std::string_view>& name, std::size_t length) {
  bool star = false;
  for (std::size_t i = 0; i < length; ++i) {
    const std::string_view m = i < mask.size() ? mask[i] : " ";
    star = star || m == "*";
    if (!star && m != "?" && m != (i < name.size() ? name[i] : " ")) return false;
  }
  return true;
}

// A part of a mask against a part of a host name, both of any length: every character of
// both counts.
bool part_match(std::string_view mask_part, std::string_view name_part) {
  const std::vector<std::string_view> mask = characters(mask_part);
  const std::vector<std::string_view> name = characters(name_part);
  return padded_part_match(mask, name, std::max(mask.size(), name.size()));
}

// A part of a mask against a part of a stored name (DOS bytes), over the field's `width`
// or the name part's length, whichever is longer: the mask's characters beyond it do not
// count, as DOS cuts a mask at 8.3.
bool stored_part_match(std::string_view mask_part, std::string_view name_part, std::size_t width) {
  const std::string mask = dos_upper(mask_part);
  const std::string name = dos_upper(name_part);
  return padded_part_match(bytes_of(mask), bytes_of(name), std::max(width, name.size()));
}

}  // namespace

bool is_dos_83_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;  // "NAME." is no DOS name
  for (const char c : base)
    if (dos_forbidden(static_cast<unsigned char>(c))) return false;
  for (const char c : ext)
    if (dos_forbidden(static_cast<unsigned char>(c))) return false;
  return true;
}

bool dos_mask_match(std::string_view mask, std::string_view name) {
  return is_dos_83_name(name) && stored_name_match(mask, name);
}

bool stored_name_match(std::string_view mask, std::string_view name) {
  const auto split = [](std::string_view s) {
    const std::size_t dot = s.find('.');
    return std::pair(s.substr(0, dot),
                     dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1));
  };
  const auto [mask_base, mask_ext] = split(mask);
  const auto [name_base, name_ext] = split(name);
  return stored_part_match(mask_base, name_base, 8) && stored_part_match(mask_ext, name_ext, 3);
}

bool shell_pattern_match(std::string_view mask_text, std::string_view name_text) {
  // As in a shell, a leading dot is matched only by a dot written there.
  if (!name_text.empty() && name_text[0] == '.' && (mask_text.empty() || mask_text[0] != '.')) {
    return false;
  }
  // Both sides in one case, character by character (a character is compared as the bytes
  // of its UTF-8 form).
  const std::string mask = fold_case(mask_text);
  const std::string name = fold_case(name_text);
  std::size_t m = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && mask[m] == '?') {
      ++m;
      ++n;
      while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
    } else if (m < mask.size() && mask[m] == name[n]) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool host_name_match(std::string_view mask_text, std::string_view name_text) {
  if (shell_pattern_match(mask_text, name_text)) return true;
  // The mask splits at its first dot, as DOS splits it; the name at its last, so that its
  // extension is what follows that dot.
  const std::string mask = fold_case(mask_text);
  const std::string name = fold_case(name_text);
  const std::size_t mask_dot = mask.find('.');
  const std::size_t name_dot = name.rfind('.');
  const std::string_view m = mask;
  const std::string_view n = name;
  const auto after = [](std::string_view s, std::size_t dot) {
    return dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  };
  return part_match(m.substr(0, mask_dot), n.substr(0, name_dot)) &&
         part_match(after(m, mask_dot), after(n, name_dot));
}

}  // namespace vyko::platform
