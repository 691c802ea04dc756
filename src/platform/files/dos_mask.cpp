#include "platform/files/dos_mask.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/code_page.h"

// DOS name and mask matching. DOS compares the 11-character form of a name: 8 name and
// 3 extension characters, each part padded with blanks. A mask takes the same form,
// with '*' filling the rest of its part with '?', and '?' matching any character there,
// the padding blank included.
namespace vyko::platform {
namespace {

using Fcb = std::array<char, 11>;

char upper(char c) {
  return static_cast<char>(dos_upper_byte(static_cast<std::uint8_t>(c)));
}

void fill_part(std::string_view part, char* out, std::size_t width) {
  std::size_t k = 0;
  for (const char c : part) {
    if (k == width) break;
    if (c == '*') {
      while (k < width) out[k++] = '?';
      break;
    }
    out[k++] = upper(c);
  }
  while (k < width) out[k++] = ' ';
}

Fcb fcb_of(std::string_view s) {
  Fcb f{};
  const std::size_t dot = s.find('.');
  fill_part(s.substr(0, dot), f.data(), 8);
  fill_part(dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1), f.data() + 8,
            3);
  return f;
}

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

// One part of a mask against one part of a name, both of any length, compared the way DOS
// compares its padded parts: character by character, '*' taking the rest of the part, '?'
// any character or the padding past the name's end, where any other character fails.
bool part_match(std::string_view mask_part, std::string_view name_part) {
  const std::vector<std::string_view> mask = characters(mask_part);
  const std::vector<std::string_view> name = characters(name_part);
  for (std::size_t i = 0;; ++i) {
    if (i == mask.size()) return i >= name.size();
    if (mask[i] == "*") return true;
    if (mask[i] == "?") continue;
    if (i >= name.size() || mask[i] != name[i]) return false;
  }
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
  if (!is_dos_83_name(name)) return false;
  const Fcb m = fcb_of(mask);
  const Fcb n = fcb_of(name);
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i] != '?' && m[i] != n[i]) return false;
  return true;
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
