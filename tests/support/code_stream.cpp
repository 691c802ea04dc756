/*
 * Packs codes into bytes bit by bit, letting a code run across byte boundaries.
 */
#include "support/code_stream.h"

namespace vyko::test {

void BitWriter::put(std::uint32_t code, unsigned width) {
  for (unsigned i = 0; i < width; ++i, ++nbits_) {
    if (nbits_ % 8 == 0) buf_.push_back('\0');
    // Code 256 at width 9 gives 00 01; the next code starts at bit 1.
    if ((code >> i) & 1) buf_.back() = static_cast<char>(buf_.back() | (1 << (nbits_ % 8)));
  }
}

std::string pack_codes(const std::vector<unsigned>& codes, unsigned width) {
  BitWriter bw;
  for (const unsigned code : codes) bw.put(code, width);
  return bw.bytes();
}

}  // namespace vyko::test
