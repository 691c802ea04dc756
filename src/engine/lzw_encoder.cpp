#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/engine_state.h"

// The LZW encoder. The trie of the strings known in the current cycle is kept as a table of
// its edges (parent, next byte) -> child, open-addressed with linear probing; a string's
// code, and so the stream, is the one a child-list walk would find. Two things keep the walk
// short: nodes carry a scrambled id so that the home slot of an edge is one exclusive-or away,
// and a run of one byte value jumps straight to the longest run string the table knows.
// The entry on descriptors uses static tables; compressing into memory, which helper
// threads do, uses tables of the calling thread.
namespace vyko::engine {
namespace {

inline constexpr unsigned kCodeBits = kMaxWidth;
inline constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
inline constexpr unsigned kSlotBits = 15;
inline constexpr std::uint32_t kSlots = 1u << kSlotBits;  // at most 7934 edges in use
inline constexpr std::uint32_t kSlotMask = kSlots - 1;
inline constexpr unsigned kDistShift = kCodeBits + 8;
inline constexpr std::uint32_t kMaxDistance = (1u << (32 - kDistShift)) - 1;
inline constexpr std::uint16_t kStashed = 0xFFFF;  // slot_of value of an edge kept aside

// A node's id is its code times an odd number, modulo 2^13: one-to-one, and it scatters
// neighbouring codes. The home slot of an edge is id xor kSpread[byte].
inline constexpr std::uint32_t kScramble = 0x1A3B;
constexpr std::uint32_t inverse_mod_code(std::uint32_t a) {
  std::uint32_t x = 1;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;  // Newton steps double the correct bits
  return x & kCodeMask;
}
inline constexpr std::uint32_t kUnscramble = inverse_mod_code(kScramble);
static_assert(((kScramble * kUnscramble) & kCodeMask) == 1);
inline std::uint32_t id_of(std::uint32_t code) {
  return (code * kScramble) & kCodeMask;
}
inline std::uint32_t code_of(std::uint32_t id) {
  return (id * kUnscramble) & kCodeMask;
}

constexpr std::array<std::uint16_t, 256> make_spread() {
  std::array<std::uint16_t, 256> t{};
  std::uint32_t x = 0x2545F491;  // a xorshift sequence
  for (auto& v : t) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint16_t>(x & kSlotMask);
  }
  return t;
}
constinit const std::array<std::uint16_t, 256> kSpread = make_spread();

// The tables of one encoder. The main thread's are static; each thread that compresses into
// memory has its own.
struct Tables {
  // Slot: child id in bits 0-12 (0 = empty: no child has code 0), the edge's byte in bits
  // 13-20, its distance from home in bits 21-31. Home slot and byte give back the parent's id.
  alignas(64) std::uint32_t edges[kSlots];
  // Per node: its edge's slot, so that a reset clears exactly the slots of the cycle.
  std::uint16_t slot_of[kMaxTable];
  // Edges that found no slot within kMaxDistance of home (the table is at most a quarter
  // full, so this takes an input made to defeat the hash); searched when a probe runs that far.
  std::uint32_t stash_key[kMaxTable];
  std::uint16_t stash_id[kMaxTable];
  std::uint32_t stash_count = 0;
  std::uint32_t probe_limit;  // farthest distance from home a slot may have (set per call)
  // Per byte value x: the longest run x...x the trie knows, its length and its node id.
  std::uint32_t run_len[256];
  std::uint16_t run_id[256];
  // For one byte value, run_byte, the ids of all its run strings by length; rebuilt along
  // parent_id when another byte value's run is met.
  std::uint32_t run_byte;  // 256: none
  std::uint16_t run_ids[kMaxTable + 1];
  std::uint16_t parent_id[kMaxTable];  // per node: its parent's id
  // A call leaves edges empty behind it, unless it ended through the failure exit.
  bool edges_clean;
};
// All zero at start (so that each thread's copy costs nothing until it is used); a call
// sets up what it reads.
constinit Tables main_tables{};
constinit thread_local Tables memory_tables{};
// The test seam's limit, read by each call.
std::atomic<std::uint32_t> probe_limit{kMaxDistance};

struct Encoder {
  EngineState& s;
  Tables& t;
  std::uint32_t OUTBITPOS = 0;              // bit of OUTBUF where the next code goes
  std::uint32_t CODEWIDTH = kMinWidth;      // width of the next code
  std::uint32_t MAXCODE = 1u << kMinWidth;  // 1 << CODEWIDTH
  std::uint32_t FREECODE = kFirstFree;      // next code to assign
  std::uint32_t stop_bits = 0;  // OUTBITPOS beyond which the stream is longer than max_stream

  // Where OUTBITPOS passes max_stream, given the bytes already written.
  void set_stop_bits() {
    const std::int64_t room = s.max_stream - static_cast<std::int64_t>(s.BYTESOUT);
    constexpr std::int64_t kFar = 2 * kBufSize;  // beyond any OUTBITPOS
    stop_bits = room < 0 ? 0 : static_cast<std::uint32_t>(std::min(room, kFar) * 8);
  }
  // The codes written so far make a stream longer than max_stream.
  bool over_bound() const { return OUTBITPOS > stop_bits; }

  // PUTCODE: packs `code` at CODEWIDTH bits, least significant bit first. When the code
  // would start at byte 8188 or later, the complete bytes are written first and the
  // partial byte moves to the front. Bits above the code are left 0.
  void PUTCODE(std::uint32_t code) {
    std::uint32_t index = OUTBITPOS >> 3;
    std::uint32_t offset = OUTBITPOS & 7;
    OUTBITPOS += CODEWIDTH;
    if (index >= kBufSize - 4) {
      WRITEOUT(index, s);
      s.OUTBUF[0] = s.OUTBUF[index];
      index = 0;
      OUTBITPOS = offset + CODEWIDTH;
      set_stop_bits();
    }
    std::uint8_t* p = s.OUTBUF + index;
    store32(p, p[0] | (code << offset));
  }

  // RESETTABLE: width 9 and an empty trie; a sparsely used table has just its used slots cleared.
  void RESETTABLE() {
    if (FREECODE - kFirstFree > kSlots / 16) {  // a well-filled table: one sweep is cheaper
      std::memset(t.edges, 0, sizeof t.edges);
    } else {
      for (std::uint32_t code = kFirstFree; code < FREECODE; ++code) {
        if (t.slot_of[code] != kStashed) t.edges[t.slot_of[code]] = 0;
      }
    }
    t.stash_count = 0;
    t.run_byte = 256;
    for (std::uint32_t x = 0; x < 256; ++x) {
      t.run_len[x] = 1;
      t.run_id[x] = static_cast<std::uint16_t>(id_of(x));
    }
    CODEWIDTH = kMinWidth;
    MAXCODE = 1u << kMinWidth;
    FREECODE = kFirstFree;
  }
};

// The child id of the edge with `key` (parent id << 8 | byte) in the stash, or 0.
std::uint32_t stash_find(const Tables& t, std::uint32_t key) {
  for (std::uint32_t i = 0; i < t.stash_count; ++i) {
    if (t.stash_key[i] == key) return t.stash_id[i];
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
[[gnu::always_inline]] inline std::uint32_t run_jump(Tables& t, std::uint32_t prefix,
                                                     std::uint8_t x, const std::uint8_t* in,
                                                     std::size_t limit, std::size_t& skip) {
  skip = 0;
  std::uint32_t known = t.run_len[x] - 1;
  if (known == 0) return prefix;
  std::size_t run = run_length(in, std::min<std::size_t>(limit, known), x);
  if (run == known) {
    skip = run;
    return t.run_id[x];
  }
  if (run < 16) return prefix;  // not worth more than walking
  if (t.run_byte != x) {        // list the run strings of x, longest first, along the parents
    std::uint32_t id = t.run_id[x];
    for (std::uint32_t len = known + 1; len > 1; --len) {
      t.run_ids[len] = static_cast<std::uint16_t>(id);
      id = t.parent_id[code_of(id)];
    }
    t.run_ids[1] = static_cast<std::uint16_t>(id);
    t.run_byte = x;
  }
  skip = run;
  return t.run_ids[run + 1];
}

// Takes the next block of input into INBUF and feeds it to the CRC; its length, 0 at the end.
std::size_t fill_input(EngineState& s) {
  std::size_t n = read_input(s.INBUF, kBufSize, s);
  UPDATECRC(s.INBUF, n, s);
  return n;
}

// The whole encoder on one state and one set of tables; inlined into each entry so that
// the main thread's static tables are addressed directly.
[[gnu::always_inline]] inline void encode_with(EngineState& s, Tables& t) {
  if (!t.edges_clean) std::memset(t.edges, 0, sizeof t.edges);
  t.edges_clean = false;
  t.probe_limit = probe_limit.load(std::memory_order_relaxed);
  Encoder e{s, t};
  e.RESETTABLE();
  e.set_stop_bits();
  const std::uint32_t limit = s.TABLELIMIT;
  s.OUTBUF[0] = 0;
  e.PUTCODE(CLEARCODE);
  bool cut = e.over_bound();

  std::size_t count = cut ? 0 : fill_input(s);
  std::size_t pos = 0;
  std::uint32_t prefix = id_of(0);  // an empty input ends with the code 0
  if (count > 0) prefix = id_of(s.INBUF[pos++]);
  while (!cut) {
    if (pos == count) {
      count = fill_input(s);
      pos = 0;
      if (count == 0) break;
    }
    const std::uint8_t* in = s.INBUF;
    while (pos < count) {
      std::uint32_t byte = in[pos];
      ++pos;
      std::uint32_t slot = prefix ^ kSpread[byte];
      // A slot holding this edge at distance d has d << 21 | byte << 13 above the child id.
      std::uint32_t want = byte << kCodeBits;
      std::uint32_t edge = t.edges[slot];
      while (edge != 0 && (edge & ~kCodeMask) != want) {
        want += 1u << kDistShift;
        slot = (slot + 1) & kSlotMask;
        if (want >> kDistShift > t.probe_limit) break;
        edge = t.edges[slot];
      }
      std::uint32_t child = edge & kCodeMask;
      bool far = want >> kDistShift > t.probe_limit;
      if (far) child = stash_find(t, (prefix << 8) | byte);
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
          t.edges[slot] = want | id;
          t.slot_of[node] = static_cast<std::uint16_t>(slot);
        } else {
          t.stash_key[t.stash_count] = (prefix << 8) | byte;
          t.stash_id[t.stash_count++] = static_cast<std::uint16_t>(id);
          t.slot_of[node] = kStashed;
        }
        t.parent_id[node] = static_cast<std::uint16_t>(prefix);
        if (prefix == t.run_id[byte]) {  // one byte longer than the longest run known
          t.run_id[byte] = static_cast<std::uint16_t>(id);
          ++t.run_len[byte];
          if (byte == t.run_byte) t.run_ids[t.run_len[byte]] = static_cast<std::uint16_t>(id);
          run_grew = true;
        }
        ++e.FREECODE;
      }
      e.PUTCODE(code_of(prefix));
      if (node >= e.MAXCODE) {
        if (e.CODEWIDTH < s.LZWTYPE) {
          ++e.CODEWIDTH;
          e.MAXCODE <<= 1;
        } else {
          if (e.over_bound()) [[unlikely]] {
            cut = true;
            break;
          }
          e.PUTCODE(CLEARCODE);
          e.RESETTABLE();
        }
      }
      if (e.over_bound()) [[unlikely]] {
        cut = true;
        break;
      }
      prefix = id_of(byte);
      // A run of this byte goes on: jump along it. Checked only after the longest run string
      // grew, so that text pays nothing for it.
      if (run_grew && pos < count && in[pos] == byte) [[unlikely]] {
        std::size_t skip;
        prefix = run_jump(t, prefix, static_cast<std::uint8_t>(byte), in + pos, count - pos, skip);
        pos += skip;
      }
    }
  }
  if (!cut) {
    e.PUTCODE(code_of(prefix));
    cut = e.over_bound();
    if (!cut) {
      e.PUTCODE(ENDCODE);
      cut = e.over_bound();
    }
  }
  s.cut_short = cut;
  WRITEOUT((e.OUTBITPOS + 7) >> 3, s);
  e.RESETTABLE();  // clears exactly the slots this cycle used
  t.edges_clean = true;
}

}  // namespace

void set_probe_limit(std::uint32_t distance) {
  probe_limit.store(std::min(distance, kMaxDistance), std::memory_order_relaxed);
}

void ENCODE(EngineState& s) {
  if (&s == &state) {
    encode_with(state, main_tables);
  } else {
    encode_with(s, memory_tables);
  }
}

}  // namespace vyko::engine
