#pragma once
#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM: generator 0x1021, register from 0, most significant bit first, no
// final inversion.
namespace vyko {

/// The CRC register after feeding `n` bytes at `p` to `crc`.
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* p, std::size_t n);
/// The CRC of A followed by B from the CRC of A (`a`), the CRC of B from 0 (`b`) and the
/// length of B: as if B had been fed to the register after A.
std::uint16_t crc16_combine(std::uint16_t a, std::uint16_t b, std::uint64_t n);

}  // namespace vyko
