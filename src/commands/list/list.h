#pragma once
#include <cstdint>

namespace vyko {

/// The L and F commands: lists the archive parameter 2 with dates (L) or paths (F).
/// Returns 1 when the archive was not found or is not valid, or when an entry's data runs
/// past the end of the archive (after the whole listing); else 0.
std::uint16_t PROCESSLIST(char OPTION);

}  // namespace vyko
