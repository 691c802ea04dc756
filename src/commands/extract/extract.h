#pragma once
#include <cstdint>

namespace vyko {

/// The D and R commands: restores every entry of the archive parameter 2 into the
/// output directory parameter 3. OPTION 'R' overwrites without asking. Returns 1 after
/// one of its first three checks failed.
std::uint16_t PROCESSDECOMPRESS(char OPTION);

}  // namespace vyko
