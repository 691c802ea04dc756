#pragma once
#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM: generator 0x1021, register from 0, most significant bit first, no
// final inversion.
namespace vyko {

/// The CRC register after feeding `n` bytes at `p` to `crc`.
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* p, std::size_t n);

}  // namespace vyko
