#pragma once
#include <array>
#include <cstdint>

// Whether an entry's stored name may be created in the output directory.
namespace vyko {

/// True when FILENAME (length byte first) is a bare file name: 1 to 12 characters, not
/// "." or "..", with no ':', '\' or '/' and no byte below 32. Any other name could reach
/// outside the output directory or make a name no DOS directory holds.
bool is_bare_file_name(const std::array<std::uint8_t, 13>& FILENAME);

}  // namespace vyko
