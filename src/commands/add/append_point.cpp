#include "commands/add/append_point.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "archive/file_header.h"
#include "commands/add/placeholder.h"
#include "commands/shared/chain_walk.h"
#include "commands/shared/program_state.h"
#include "console/console.h"

namespace vyko {
namespace {

// Reads up to `n` bytes at `pos` of `f`; the number read (CHECKIO ends the program).
std::size_t read_at(platform::FileVar& f, std::int64_t pos, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  platform::block_read_at(f, buf, n, pos, &got);
  CHECKIO(f);
  return got;
}

// True when the 122 bytes at `pos` are a header every reader passes whose data ends
// within `size`: a complete entry.
bool complete_entry_at(const std::array<std::uint8_t, kHeaderBytes>& bytes, std::int64_t pos,
                       std::int64_t size) {
  const FILEHEADER h = decode_header(bytes.data());
  if (!has_valid_signature(h) || h.HEADERSIZE != kHeaderBytes) return false;
  const std::optional<std::int64_t> next = next_header_position(pos, kHeaderBytes, h.COMPFILESIZE);
  return next && *next <= size;
}

// The position of the first complete entry that begins behind the zero header at `pos`,
// or -1: the bytes behind it are searched for the signature. An earlier version's add killed
// outright leaves only its own data there, so a complete entry means that the zero header
// is damage in the middle of the chain (a zeroed sector), not an unfinished last entry
// (unless that data held an archive: such a tail is refused, as those versions refused it).
std::int64_t complete_entry_behind(platform::FileVar& f, std::int64_t pos, std::int64_t size) {
  std::vector<std::uint8_t> block(kCopyBlock);
  const std::size_t overlap = VALIDSIG.size() - 1;  // a signature may span two blocks
  std::array<std::uint8_t, kHeaderBytes> header{};
  for (std::int64_t at = pos + static_cast<std::int64_t>(kHeaderBytes); at < size;) {
    const std::size_t got = read_at(f, at, block.data(), block.size());
    if (got == 0) return -1;
    const auto end = block.begin() + static_cast<std::ptrdiff_t>(got);
    for (auto it = block.begin(); it != end; ++it) {
      it = std::search(it, end, VALIDSIG.begin(), VALIDSIG.end());
      if (it == end) break;
      const std::int64_t hit = at + (it - block.begin());
      if (read_at(f, hit, header.data(), header.size()) == kHeaderBytes &&
          complete_entry_at(header, hit, size)) {
        return hit;
      }
    }
    if (got <= overlap || at + static_cast<std::int64_t>(got) >= size) return -1;
    at += static_cast<std::int64_t>(got - overlap);
  }
  return -1;
}

}  // namespace

AppendPoint find_append_point(platform::FileVar& f) {
  AppendPoint point;
  point.size = platform::file_size(f);
  platform::seek_file(f, 0);
  CHECKIO(f);
  // A header the list cannot pass is damage even where the walk goes on behind it.
  std::int64_t stated_at = -1;
  std::uint16_t stated = 0;
  const ChainStop stop =
      walk_chain(f, HeaderStep::fixed_size, [&](const FILEHEADER& h, std::int64_t pos) {
        if (stated_at < 0 && h.HEADERSIZE != kHeaderBytes) {
          stated_at = pos;
          stated = h.HEADERSIZE;
        }
      });
  if (stop.what == ChainEnd::read_error) CHECKIO(f);
  const auto at = [](std::int64_t pos) { return " at byte " + std::to_string(pos); };
  if (stated_at >= 0) {
    point.damage = "the header" + at(stated_at) + " gives its size as " + std::to_string(stated) +
                   ", not " + std::to_string(kHeaderBytes);
    return point;
  }
  switch (stop.what) {
    case ChainEnd::end_of_file:
      if (stop.at > point.size) {
        point.damage = "the entry" + at(stop.last) + " runs past its end";
        point.data_past_end = true;
      }
      break;
    case ChainEnd::cut_header:
      point.unfinished_at = stop.at;
      break;
    case ChainEnd::bad_step:
      point.damage = "the entry" + at(stop.at) + " runs past its end";
      point.data_past_end = true;
      break;
    case ChainEnd::no_signature: {
      // The placeholder this version writes is an add's own unfinished entry whatever its
      // data holds (a stored archive holds headers); one of zeros, as earlier versions
      // wrote, only when no complete entry begins behind it (else a zeroed sector).
      std::array<std::uint8_t, kHeaderBytes> bytes{};
      (void)read_at(f, stop.at, bytes.data(), bytes.size());
      const Placeholder kind = placeholder_kind(bytes, stop.at);
      if (kind == Placeholder::marked) {
        point.unfinished_at = stop.at;
      } else if (kind == Placeholder::none) {
        point.damage = "no entry header" + at(stop.at);
      } else if (const std::int64_t behind = complete_entry_behind(f, stop.at, point.size);
                 behind >= 0) {
        point.damage = "a zeroed header" + at(stop.at) +
                       " has a complete entry behind it (at byte " + std::to_string(behind) + ")";
      } else {
        point.unfinished_at = stop.at;
      }
      break;
    }
    case ChainEnd::read_error:
      break;
  }
  return point;
}

}  // namespace vyko
