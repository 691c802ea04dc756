#pragma once
#include <string_view>

// DOS names and masks: the match of a name against a DOS mask (their 11-character form),
// carried to a stored name of any bytes for the tools, the 8.3 test, and the match of a
// host name that has no DOS name against a mask.
namespace vyko::platform {

/// True when `name` (NAME.EXT) is a valid DOS 8.3 name and matches the DOS mask,
/// case-insensitively.
bool dos_mask_match(std::string_view mask, std::string_view name);
/// True when the stored name `name`, whatever bytes it holds (a control byte, a blank, a
/// second dot, more than 8.3 characters, none at all), matches the DOS mask, compared as DOS
/// compares its padded 8- and 3-character fields: both split at their first dot, each part
/// position by position over the field's width or the name part's length, whichever is
/// longer (the mask's characters beyond that do not count, as DOS cuts a mask at 8.3); past
/// the end of a part stands a blank; '?' matches anything, '*' makes its own and every
/// later position of its part a '?', any other character matches only itself, in any case of
/// the code page. So `*.*` matches every name, and `*` every name without a dot (or with
/// only blanks after it). For a valid 8.3 name, the same as dos_mask_match.
bool stored_name_match(std::string_view mask, std::string_view name);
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
