#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Hand-made LZW streams for tests: codes packed least significant bit first, as the stream
// stands in an archive.
namespace vyko::test {

/// A little-endian bit writer.
class BitWriter {
 public:
  void put(std::uint32_t code, unsigned width);
  /// Bytes written so far, the last partial byte padded with 0 bits.
  std::string bytes() const { return buf_; }

 private:
  std::string buf_;
  std::size_t nbits_ = 0;
};

/// `codes`, each `width` bits wide, packed least significant bit first, the last byte
/// padded with 0 bits (a stream's first 254 data codes all stand at 9 bits).
std::string pack_codes(const std::vector<unsigned>& codes, unsigned width = 9);

}  // namespace vyko::test
