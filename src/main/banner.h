/*
 * Holds the two banner lines and stops the build unless each is exactly 66 characters long.
 */
#pragma once
#include <string_view>

namespace vyko {

inline constexpr std::string_view HDR1 =
    "VYKO File Compress/DeCompress Utility     Version  1.0    10-23-88";
inline constexpr std::string_view HDR2 =
    "vyko for POSIX hosts - free software - help: vyko --help, man vyko";
static_assert(HDR1.size() == 66 && HDR2.size() == 66);

}  // namespace vyko
