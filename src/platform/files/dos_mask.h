#pragma once
#include <string_view>

// DOS names and masks: the match of a name against a DOS mask (their 11-character form),
// the 8.3 test, and the match of a host name that has no DOS name against a mask.
namespace vyko::platform {

/// True when `name` (NAME.EXT) matches the DOS mask, case-insensitively.
bool dos_mask_match(std::string_view mask, std::string_view name);
/// True when `name` is a valid DOS 8.3 name (no leading dot, at most one dot, 1-8 + 0-3
/// characters, none that DOS forbids).
bool is_dos_83_name(std::string_view name);
/// True when `name` matches `mask` as an ordinary case-insensitive shell pattern.
bool shell_pattern_match(std::string_view mask, std::string_view name);
/// True when the mask reaches the host name `name`, which has no DOS name, for the notice of
/// the files an add leaves out: as a shell pattern, or the DOS way with the name split at its
/// last dot and its parts taken at any length (so `*.*` reaches every name, a leading dot's
/// too, and `*.TXT` every name that ends in ".txt").
bool host_name_match(std::string_view mask, std::string_view name);

}  // namespace vyko::platform
