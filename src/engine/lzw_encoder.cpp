#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/engine_state.h"

// The LZW encoder. The trie of the strings known in the current cycle is kept as a table of
// its edges (parent, next byte) -> child, open-addressed with linear probing; a string's
// code, and so the stream, is the one a child-list walk would find. Two things keep the walk
// short: nodes carry a scrambled id so that the home slot of an edge is one exclusive-or away,
// and a run of one byte value jumps straight to the longest run string the table knows.
namespace vyko::engine {
namespace {

inline constexpr unsigned CODEBITS = MAXWIDTH;
inline constexpr std::uint32_t CODEMASK = (1u << CODEBITS) - 1;
inline constexpr unsigned SLOTBITS = 15;
inline constexpr std::uint32_t SLOTS = 1u << SLOTBITS;  // at most 7934 edges in use
inline constexpr std::uint32_t SLOTMASK = SLOTS - 1;
inline constexpr unsigned DISTSHIFT = CODEBITS + 8;
inline constexpr std::uint32_t MAXDISTANCE = (1u << (32 - DISTSHIFT)) - 1;
inline constexpr std::uint16_t STASHED = 0xFFFF;  // SLOT_OF value of an edge kept aside

// A node's id is its code times an odd number, modulo 2^13: one-to-one, and it scatters
// neighbouring codes. The home slot of an edge is id xor SPREAD[byte].
inline constexpr std::uint32_t SCRAMBLE = 0x1A3B;
constexpr std::uint32_t inverse_mod_code(std::uint32_t a) {
  std::uint32_t x = 1;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;  // Newton steps double the correct bits
  return x & CODEMASK;
}
inline constexpr std::uint32_t UNSCRAMBLE = inverse_mod_code(SCRAMBLE);
static_assert(((SCRAMBLE * UNSCRAMBLE) & CODEMASK) == 1);
inline std::uint32_t id_of(std::uint32_t code) {
  return (code * SCRAMBLE) & CODEMASK;
}
inline std::uint32_t code_of(std::uint32_t id) {
  return (id * UNSCRAMBLE) & CODEMASK;
}

constexpr std::array<std::uint16_t, 256> make_spread() {
  std::array<std::uint16_t, 256> t{};
  std::uint32_t x = 0x2545F491;  // a xorshift sequence
  for (auto& v : t) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint16_t>(x & SLOTMASK);
  }
  return t;
}
constinit const std::array<std::uint16_t, 256> SPREAD = make_spread();

// Slot: child id in bits 0-12 (0 = empty: no child has code 0), the edge's byte in bits 13-20,
// its distance from home in bits 21-31. Home slot and byte give back the parent's id.
alignas(64) std::uint32_t EDGES[SLOTS];
// Per node: its edge's slot, so that a reset clears exactly the slots of the cycle.
std::uint16_t SLOT_OF[MAXTABLE];
// Edges that found no slot within MAXDISTANCE of home (the table is at most a quarter full,
// so this takes an input made to defeat the hash); searched when a probe runs that far.
std::uint32_t STASH_KEY[MAXTABLE];
std::uint16_t STASH_ID[MAXTABLE];
std::uint32_t stash_count = 0;
std::uint32_t probe_limit = MAXDISTANCE;  // farthest distance from home a slot may have
// Per byte value x: the longest run x...x the trie knows, its length and its node id.
std::uint32_t RUNLEN[256];
std::uint16_t RUNID[256];
// For one byte value, RUNBYTE, the ids of all its run strings by length; rebuilt along
// PARENTID when another byte value's run is met.
std::uint32_t RUNBYTE = 256;  // none
std::uint16_t RUNIDS[MAXTABLE + 1];
std::uint16_t PARENTID[MAXTABLE];  // per node: its parent's id

struct Encoder {
  std::uint32_t OUTBITPOS = 0;             // bit of OUTBUF where the next code goes
  std::uint32_t CODEWIDTH = MINWIDTH;      // width of the next code
  std::uint32_t MAXCODE = 1u << MINWIDTH;  // 1 << CODEWIDTH
  std::uint32_t FREECODE = FIRSTFREE;      // next code to assign

  // PUTCODE: packs `code` at CODEWIDTH bits, least significant bit first. When the code
  // would start at byte 8188 or later, the complete bytes are written first and the
  // partial byte moves to the front. Bits above the code are left 0.
  void PUTCODE(std::uint32_t code) {
    std::uint32_t index = OUTBITPOS >> 3;
    std::uint32_t offset = OUTBITPOS & 7;
    OUTBITPOS += CODEWIDTH;
    if (index >= BUFSIZE - 4) {
      WRITEOUT(index);
      state.OUTBUF[0] = state.OUTBUF[index];
      index = 0;
      OUTBITPOS = offset + CODEWIDTH;
    }
    std::uint8_t* p = state.OUTBUF + index;
    store32(p, p[0] | (code << offset));
  }

  // RESETTABLE: width 9 and an empty trie; a sparsely used table has just its used slots cleared.
  void RESETTABLE() {
    if (FREECODE - FIRSTFREE > SLOTS / 16) {  // a well-filled table: one sweep is cheaper
      std::memset(EDGES, 0, sizeof EDGES);
    } else {
      for (std::uint32_t code = FIRSTFREE; code < FREECODE; ++code) {
        if (SLOT_OF[code] != STASHED) EDGES[SLOT_OF[code]] = 0;
      }
    }
    stash_count = 0;
    RUNBYTE = 256;
    for (std::uint32_t x = 0; x < 256; ++x) {
      RUNLEN[x] = 1;
      RUNID[x] = static_cast<std::uint16_t>(id_of(x));
    }
    CODEWIDTH = MINWIDTH;
    MAXCODE = 1u << MINWIDTH;
    FREECODE = FIRSTFREE;
  }
};

// The child id of the edge with `key` (parent id << 8 | byte) in the stash, or 0.
std::uint32_t stash_find(std::uint32_t key) {
  for (std::uint32_t i = 0; i < stash_count; ++i) {
    if (STASH_KEY[i] == key) return STASH_ID[i];
  }
  return 0;
}

// Number of bytes equal to `x` at in[0 .. limit).
[[gnu::always_inline]] inline std::size_t run_length(const std::uint8_t* in, std::size_t limit,
                                                     std::uint8_t x) {
  const std::uint64_t pattern = 0x0101010101010101ull * x;
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t diff = load64(in + n) ^ pattern;
    if (diff != 0) return n + static_cast<std::size_t>(std::countr_zero(diff) >> 3);
    n += 8;
  }
  while (n < limit && in[n] == x) ++n;
  return n;
}

// At the start of a code with first byte x (id `prefix`) and in[0 .. limit) the bytes after
// it: the id of the longest run of x the walk would reach, and in `skip` the bytes it covers
// after the first; `prefix` and 0 when there is nothing to skip.
[[gnu::always_inline]] inline std::uint32_t run_jump(std::uint32_t prefix, std::uint8_t x,
                                                     const std::uint8_t* in, std::size_t limit,
                                                     std::size_t& skip) {
  skip = 0;
  std::uint32_t known = RUNLEN[x] - 1;
  if (known == 0) return prefix;
  std::size_t run = run_length(in, std::min<std::size_t>(limit, known), x);
  if (run == known) {
    skip = run;
    return RUNID[x];
  }
  if (run < 16) return prefix;  // not worth more than walking
  if (RUNBYTE != x) {           // list the run strings of x, longest first, along the parents
    std::uint32_t id = RUNID[x];
    for (std::uint32_t len = known + 1; len > 1; --len) {
      RUNIDS[len] = static_cast<std::uint16_t>(id);
      id = PARENTID[code_of(id)];
    }
    RUNIDS[1] = static_cast<std::uint16_t>(id);
    RUNBYTE = x;
  }
  skip = run;
  return RUNIDS[run + 1];
}

// Takes the next block of input into INBUF and feeds it to the CRC; its length, 0 at the end.
std::size_t fill_input() {
  std::size_t n = read_input(state.INBUF, BUFSIZE);
  UPDATECRC(state.INBUF, n);
  return n;
}

}  // namespace

void set_probe_limit(std::uint32_t distance) {
  probe_limit = distance < MAXDISTANCE ? distance : MAXDISTANCE;
}

void ENCODE() {
  // A call leaves the edge table empty behind it, unless it ended through the failure exit.
  static bool edges_dirty = true;
  if (edges_dirty) std::memset(EDGES, 0, sizeof EDGES);
  edges_dirty = true;
  Encoder e;
  e.RESETTABLE();
  const std::uint32_t limit = state.TABLELIMIT;
  state.OUTBUF[0] = 0;
  e.PUTCODE(CLEARCODE);

  std::size_t count = fill_input();
  std::size_t pos = 0;
  std::uint32_t prefix = id_of(0);  // an empty input ends with the code 0
  if (count > 0) prefix = id_of(state.INBUF[pos++]);
  for (;;) {
    if (pos == count) {
      count = fill_input();
      pos = 0;
      if (count == 0) break;
    }
    const std::uint8_t* in = state.INBUF;
    while (pos < count) {
      std::uint32_t byte = in[pos];
      ++pos;
      std::uint32_t slot = prefix ^ SPREAD[byte];
      // A slot holding this edge at distance d has d << 21 | byte << 13 above the child id.
      std::uint32_t want = byte << CODEBITS;
      std::uint32_t edge = EDGES[slot];
      while (edge != 0 && (edge & ~CODEMASK) != want) {
        want += 1u << DISTSHIFT;
        slot = (slot + 1) & SLOTMASK;
        if (want >> DISTSHIFT > probe_limit) break;
        edge = EDGES[slot];
      }
      std::uint32_t child = edge & CODEMASK;
      bool far = want >> DISTSHIFT > probe_limit;
      if (far) child = stash_find((prefix << 8) | byte);
      if (child != 0) {  // the longer string is known: it becomes the prefix
        prefix = child;
        continue;
      }
      // ADDNODE: the new string gets FREECODE, unless the table is full.
      std::uint32_t node = e.FREECODE;
      bool run_grew = false;
      if (node < limit) {
        std::uint32_t id = id_of(node);
        if (!far) {
          EDGES[slot] = want | id;
          SLOT_OF[node] = static_cast<std::uint16_t>(slot);
        } else {
          STASH_KEY[stash_count] = (prefix << 8) | byte;
          STASH_ID[stash_count++] = static_cast<std::uint16_t>(id);
          SLOT_OF[node] = STASHED;
        }
        PARENTID[node] = static_cast<std::uint16_t>(prefix);
        if (prefix == RUNID[byte]) {  // one byte longer than the longest run known
          RUNID[byte] = static_cast<std::uint16_t>(id);
          ++RUNLEN[byte];
          if (byte == RUNBYTE) RUNIDS[RUNLEN[byte]] = static_cast<std::uint16_t>(id);
          run_grew = true;
        }
        ++e.FREECODE;
      }
      e.PUTCODE(code_of(prefix));
      if (node >= e.MAXCODE) {
        if (e.CODEWIDTH < state.LZWTYPE) {
          ++e.CODEWIDTH;
          e.MAXCODE <<= 1;
        } else {
          e.PUTCODE(CLEARCODE);
          e.RESETTABLE();
        }
      }
      prefix = id_of(byte);
      // A run of this byte goes on: jump along it. Checked only after the longest run string
      // grew, so that text pays nothing for it.
      if (run_grew && pos < count && in[pos] == byte) [[unlikely]] {
        std::size_t skip;
        prefix = run_jump(prefix, static_cast<std::uint8_t>(byte), in + pos, count - pos, skip);
        pos += skip;
      }
    }
  }
  e.PUTCODE(code_of(prefix));
  e.PUTCODE(ENDCODE);
  WRITEOUT((e.OUTBITPOS + 7) >> 3);
  e.RESETTABLE();  // clears exactly the slots this cycle used
  edges_dirty = false;
}

}  // namespace vyko::engine
