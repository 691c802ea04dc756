#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Whether an entry's stored name may be created in the output directory.
namespace vyko {

/// True when FILENAME (length byte first; one above 12 means the whole field, as every
/// command reads it) is a bare file name: 1 to 12 characters, not "." or "..", with no ':',
/// '\' or '/' and no byte below 32. Any other name could reach outside the output directory
/// or make a name no DOS directory holds.
bool is_bare_file_name(const std::array<std::uint8_t, 13>& FILENAME);

/// The host name (UTF-8) the entry FILENAME is restored under: nothing when it is not a
/// bare file name, has a byte the code page has no character for, or would become a host
/// name that is not one plain name (a '/' or a control character).
std::optional<std::string> output_host_name(const std::array<std::uint8_t, 13>& FILENAME);

}  // namespace vyko
