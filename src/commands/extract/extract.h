#pragma once
#include <cstdint>

namespace vyko {

/// The D and R commands: restores every entry of the archive parameter 2 into the
/// output directory parameter 3. OPTION 'R' overwrites without asking. Returns 1 after
/// one of its first three checks failed, and after a run in which a file was restored with
/// a CRC error or from an entry cut off by the end of the archive; else 0.
std::uint16_t PROCESSDECOMPRESS(char OPTION);

}  // namespace vyko
