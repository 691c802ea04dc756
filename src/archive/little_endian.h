#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Little-endian integers at any address: the archive's header fields and the code stream
// are byte sequences, whatever the host's byte order (on a big-endian host the bytes are
// swapped). The one set of such helpers of the program. A leaf, with no header of the
// program in it: the engine includes it too (its code stream), and learns nothing of
// archives by that.
namespace vyko {

/// `v` with its bytes in little-endian order (the same value on a little-endian host).
template <typename T>
constexpr T to_little_endian(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    T r = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      r = static_cast<T>((r << 8) | ((v >> (8 * i)) & 0xFF));
    return r;
  } else {
    return v;
  }
}

/// The little-endian T at `p`.
template <typename T>
inline T load_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return to_little_endian(v);
}

/// Stores `v` at `p` in little-endian order.
template <typename T>
inline void store_le(std::uint8_t* p, T v) {
  v = to_little_endian(v);
  std::memcpy(p, &v, sizeof v);
}

inline std::uint16_t load16(const std::uint8_t* p) {
  return load_le<std::uint16_t>(p);
}
inline std::uint32_t load32(const std::uint8_t* p) {
  return load_le<std::uint32_t>(p);
}
inline std::uint64_t load64(const std::uint8_t* p) {
  return load_le<std::uint64_t>(p);
}
inline void store16(std::uint8_t* p, std::uint16_t v) {
  store_le(p, v);
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
  store_le(p, v);
}

}  // namespace vyko
