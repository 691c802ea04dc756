#include "commands/tools/archive_start.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "archive/file_header.h"
#include "commands/shared/entry/verdict.h"

namespace vyko {
namespace {

constexpr auto kHeader = static_cast<std::int64_t>(kHeaderBytes);

// Reads up to `n` bytes at `at` into `buf`: how many were read, -1 (the failure in `failed`)
// when the read failed.
std::int64_t read_at(platform::FileVar& f, std::uint8_t* buf, std::int64_t n, std::int64_t at,
                     platform::IoFailure& failed) {
  std::size_t got = 0;
  platform::block_read_at(f, buf, static_cast<std::size_t>(n), at, &got);
  failed = platform::take_io_failure();
  return failed.result != 0 ? -1 : static_cast<std::int64_t>(got);
}

// The first offset at or after `from` in the `len` bytes of `bytes` where the signature
// begins; -1 when there is none.
std::int64_t find_signature(const std::vector<std::uint8_t>& bytes, std::int64_t len,
                            std::int64_t from) {
  const auto end = bytes.begin() + len;
  const auto it = std::search(bytes.begin() + from, end, VALIDSIG.begin(), VALIDSIG.end());
  return it == end ? -1 : it - bytes.begin();
}

}  // namespace

ArchiveStart find_archive_start(platform::FileVar& f, std::int64_t size) {
  ArchiveStart found;
  // The first MiB and the rest of a header that begins in it.
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min(size, kPrefixSearchBytes + kHeader - 1)));
  const std::int64_t len =
      read_at(f, bytes.data(), static_cast<std::int64_t>(bytes.size()), 0, found.failed);
  if (len < 0) return found;
  // A whole header with the signature at `at`: from the bytes read, or read where it lies.
  const auto header_at = [&](std::int64_t at) -> bool {
    if (at + kHeader > size) return false;
    std::array<std::uint8_t, 4> sig{};
    if (at + 4 <= len) {
      std::copy_n(bytes.begin() + at, 4, sig.begin());
    } else if (read_at(f, sig.data(), 4, at, found.failed) != 4) {
      return false;
    }
    return std::equal(sig.begin(), sig.end(), VALIDSIG.begin());
  };
  for (std::int64_t p = find_signature(bytes, len, 1); p >= 0 && p < kPrefixSearchBytes;
       p = find_signature(bytes, len, p + 1)) {
    if (!found.signature) found.signature = p;
    if (p + kHeader > len) break;  // no whole header here, nor further on
    const FILEHEADER h = decode_header(bytes.data() + p);
    const HeaderVerdict v = check_header(h, p, size);
    if (v.verdict != Verdict::sound || v.odd_header_size) continue;
    const std::optional<std::int64_t> next = next_header_position(p, kHeader, h.COMPFILESIZE);
    if (next && (*next == size || header_at(*next))) {
      found.at = p;
      return found;
    }
    if (found.failed.result != 0) return found;
  }
  if (found.signature) return found;
  // No signature begins in the first MiB: is there one further on, for --salvage to find?
  const bool whole = len == static_cast<std::int64_t>(bytes.size());
  for (std::int64_t at = kPrefixSearchBytes; whole && at + 4 <= size;) {
    const std::int64_t got =
        read_at(f, bytes.data(), static_cast<std::int64_t>(bytes.size()), at, found.failed);
    if (got < 4) return found;
    if (const std::int64_t p = find_signature(bytes, got, 0); p >= 0) {
      found.signature = at + p;
      return found;
    }
    at += got - 3;
  }
  return found;
}

}  // namespace vyko
