#pragma once
#include <string_view>

// DOS names and masks: the match of a name against a DOS mask (their 11-character form),
// the 8.3 test, and the match of a host name against a mask as a shell pattern.
namespace vyko::platform {

/// True when `name` (NAME.EXT) matches the DOS mask, case-insensitively.
bool dos_mask_match(std::string_view mask, std::string_view name);
/// True when `name` is a valid DOS 8.3 name (no leading dot, at most one dot, 1-8 + 0-3
/// characters, none that DOS forbids).
bool is_dos_83_name(std::string_view name);
/// True when `name` matches `mask` as an ordinary case-insensitive shell pattern.
bool shell_pattern_match(std::string_view mask, std::string_view name);

}  // namespace vyko::platform
