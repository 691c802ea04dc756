#include "engine/crc16.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VYKO_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace vyko {
namespace {

inline constexpr std::uint16_t kPoly = 0x1021;
inline constexpr int kSlices = 16;

using Table = std::array<std::array<std::uint16_t, 256>, kSlices>;

// kSlice[0] is CRCTABLE: the register after shifting i, placed in the upper byte of a zero
// register, eight times. kSlice[k][i] is the register after i followed by k zero bytes, so
// 16 input bytes fold into the register with 16 independent lookups.
constexpr Table make_tables() {
  Table t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? ((r << 1) ^ kPoly) : (r << 1);
    t[0][i] = static_cast<std::uint16_t>(r);
  }
  for (int k = 1; k < kSlices; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = t[static_cast<std::size_t>(k - 1)][i];
      t[static_cast<std::size_t>(k)][i] =
          static_cast<std::uint16_t>((prev << 8) ^ t[0][(prev >> 8) & 0xFF]);
    }
  }
  return t;
}

alignas(64) constinit const Table kSlice = make_tables();

std::uint16_t crc16_tables(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  unsigned r = crc;
  while (n >= kSlices) {
    // The register enters through the first two bytes of the block.
    unsigned x = 0;
    x ^= kSlice[15][p[0] ^ (r >> 8)];
    x ^= kSlice[14][p[1] ^ (r & 0xFF)];
    x ^= kSlice[13][p[2]];
    x ^= kSlice[12][p[3]];
    x ^= kSlice[11][p[4]];
    x ^= kSlice[10][p[5]];
    x ^= kSlice[9][p[6]];
    x ^= kSlice[8][p[7]];
    x ^= kSlice[7][p[8]];
    x ^= kSlice[6][p[9]];
    x ^= kSlice[5][p[10]];
    x ^= kSlice[4][p[11]];
    x ^= kSlice[3][p[12]];
    x ^= kSlice[2][p[13]];
    x ^= kSlice[1][p[14]];
    x ^= kSlice[0][p[15]];
    r = x;
    p += kSlices;
    n -= kSlices;
  }
  // UPDATECRC, one byte at a time.
  while (n-- > 0) r = ((r << 8) & 0xFFFF) ^ kSlice[0][(r >> 8) ^ *p++];
  return static_cast<std::uint16_t>(r);
}

#ifdef VYKO_CRC_CLMUL

// x^k mod the generator, as a polynomial of degree below 16.
constexpr std::uint64_t x_pow_mod(unsigned k) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < k; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x10000u | kPoly;
  }
  return r;
}

// Carry-less folding. The bytes are read as one polynomial, first byte highest; a 128-bit
// value A that stands for everything before a point moves 128 (or 512) bits on by
// multiplying its two halves by x^192 and x^128 (x^576 and x^512) mod the generator, which
// leaves a value of under 80 bits that is congruent to A times x^128 (x^512). Four lanes
// fold 64-byte steps side by side; at the end they fold into one value, whose 16 bytes
// then go through the tables as if they were the data seen so far.
inline constexpr long long kX128 = static_cast<long long>(x_pow_mod(128));
inline constexpr long long kX192 = static_cast<long long>(x_pow_mod(192));
inline constexpr long long kX512 = static_cast<long long>(x_pow_mod(512));
inline constexpr long long kX576 = static_cast<long long>(x_pow_mod(576));

#define VYKO_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

// 16 bytes as a polynomial, the first byte highest.
VYKO_CLMUL_TARGET inline __m128i load(const std::uint8_t* q) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), reverse);
}

VYKO_CLMUL_TARGET inline __m128i fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// The end of a folding: the value `a` that stands for everything before p takes the
// remaining 16-byte blocks, then its 16 bytes and the last bytes go through the tables.
VYKO_CLMUL_TARGET inline std::uint16_t finish(__m128i a, const std::uint8_t* p, std::size_t n) {
  const __m128i k128 = _mm_set_epi64x(kX192, kX128);
  while (n >= 16) {
    a = _mm_xor_si128(fold(a, k128), load(p));
    p += 16;
    n -= 16;
  }
  alignas(16) std::uint8_t seen[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(seen), a);
  std::reverse(seen, seen + 16);
  return crc16_tables(crc16_tables(0, seen, sizeof seen), p, n);
}

VYKO_CLMUL_TARGET std::uint16_t crc16_clmul(std::uint16_t crc, const std::uint8_t* p,
                                            std::size_t n) {
  const __m128i k128 = _mm_set_epi64x(kX192, kX128);
  const __m128i k512 = _mm_set_epi64x(kX576, kX512);
  // The register enters as the top 16 bits of the first block.
  __m128i a0 = _mm_xor_si128(load(p), _mm_slli_si128(_mm_cvtsi32_si128(crc), 14));
  __m128i a1 = load(p + 16);
  __m128i a2 = load(p + 32);
  __m128i a3 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    a0 = _mm_xor_si128(fold(a0, k512), load(p));
    a1 = _mm_xor_si128(fold(a1, k512), load(p + 16));
    a2 = _mm_xor_si128(fold(a2, k512), load(p + 32));
    a3 = _mm_xor_si128(fold(a3, k512), load(p + 48));
    p += 64;
    n -= 64;
  }
  __m128i a = _mm_xor_si128(fold(a0, k128), a1);
  a = _mm_xor_si128(fold(a, k128), a2);
  a = _mm_xor_si128(fold(a, k128), a3);
  return finish(a, p, n);
}

#define VYKO_VCLMUL_TARGET __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")))

inline constexpr long long kX2048 = static_cast<long long>(x_pow_mod(2048));
inline constexpr long long kX2112 = static_cast<long long>(x_pow_mod(2112));

// 16 bytes of each 128-bit lane as polynomials, the first byte highest.
VYKO_VCLMUL_TARGET inline __m512i load4(const std::uint8_t* q) {
  alignas(64) static constexpr std::uint8_t kReverse[64] = {
      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  return _mm512_shuffle_epi8(_mm512_loadu_si512(q), _mm512_load_si512(kReverse));
}

VYKO_VCLMUL_TARGET inline __m512i fold4(__m512i a, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(a, k, 0x00),
                          _mm512_clmulepi64_epi128(a, k, 0x11));
}

// The same folding 64 bytes to a register: four registers of four lanes each take 256-byte
// steps (each lane moves 2048 bits), then the 16 lanes fold into one in stream order and
// the rest goes on as in crc16_clmul.
VYKO_VCLMUL_TARGET std::uint16_t crc16_vclmul(std::uint16_t crc, const std::uint8_t* p,
                                              std::size_t n) {
  const __m512i k2048 =
      _mm512_set_epi64(kX2112, kX2048, kX2112, kX2048, kX2112, kX2048, kX2112, kX2048);
  // The register enters as the top 16 bits of the first lane.
  __m512i a0 = _mm512_xor_si512(
      load4(p),
      _mm512_inserti32x4(_mm512_setzero_si512(), _mm_slli_si128(_mm_cvtsi32_si128(crc), 14), 0));
  __m512i a1 = load4(p + 64);
  __m512i a2 = load4(p + 128);
  __m512i a3 = load4(p + 192);
  p += 256;
  n -= 256;
  while (n >= 256) {
    a0 = _mm512_xor_si512(fold4(a0, k2048), load4(p));
    a1 = _mm512_xor_si512(fold4(a1, k2048), load4(p + 64));
    a2 = _mm512_xor_si512(fold4(a2, k2048), load4(p + 128));
    a3 = _mm512_xor_si512(fold4(a3, k2048), load4(p + 192));
    p += 256;
    n -= 256;
  }
  alignas(64) __m128i lanes[16];
  _mm512_store_si512(lanes, a0);
  _mm512_store_si512(lanes + 4, a1);
  _mm512_store_si512(lanes + 8, a2);
  _mm512_store_si512(lanes + 12, a3);
  const __m128i k128 = _mm_set_epi64x(kX192, kX128);
  __m128i a = lanes[0];
  for (int i = 1; i < 16; ++i) a = _mm_xor_si128(fold(a, k128), lanes[i]);
  return finish(a, p, n);
}

bool have_clmul() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return yes;
}

bool have_vclmul() {
  static const bool yes = have_clmul() && __builtin_cpu_supports("vpclmulqdq") &&
                          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return yes;
}

#endif

// a times b modulo the generator (polynomials of degree below 16).
constexpr std::uint32_t mul_mod(std::uint32_t a, std::uint32_t b) {
  std::uint32_t r = 0;
  for (int i = 15; i >= 0; --i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x10000u | kPoly;
    if ((b >> i) & 1) r ^= a;
  }
  return r;
}

}  // namespace

std::uint16_t crc16_combine(std::uint16_t a, std::uint16_t b, std::uint64_t n) {
  // The register a after n zero bytes is a times x^(8n): x^8 squared up along n's bits.
  std::uint32_t r = a;
  for (std::uint32_t power = 0x100; n != 0; n >>= 1, power = mul_mod(power, power)) {
    if (n & 1) r = mul_mod(r, power);
  }
  return static_cast<std::uint16_t>(r ^ b);
}

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
#ifdef VYKO_CRC_CLMUL
  if (n >= 1024 && have_vclmul()) return crc16_vclmul(crc, p, n);
  if (n >= 64 && have_clmul()) return crc16_clmul(crc, p, n);
#endif
  return crc16_tables(crc, p, n);
}

}  // namespace vyko
