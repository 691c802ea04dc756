#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "engine/engine_state.h"

// The LZW encoder. The trie of the strings known in the current cycle is kept as a table of
// its edges (parent, next byte) -> child, open-addressed with linear probing; a string's
// code, and so the stream, is the one a child-list walk would find. A node's id is the slot
// its edge occupies, so the walk knows the next node before the table answers and only a
// branch waits for the check; a bitmap of the occupied slots, small enough for the
// first-level cache, tells early where a string ends. A run of one byte value jumps
// straight to the longest run string the table knows. The entry on descriptors uses static
// tables; compressing into memory, which helper threads do, uses tables of the calling thread.
// The stream it writes is described in docs/format.md.
namespace vyko::engine {
namespace {

// 131072 slots for at most 7934 edges and the 256 roots: few edges away from home.
inline constexpr unsigned kSlotBits = 17;
inline constexpr std::uint32_t kSlots = 1u << kSlotBits;
inline constexpr std::uint32_t kSlotMask = kSlots - 1;
using NodeId = std::uint32_t;  // a slot
// Keys: (d + 1) << 8 | byte for an edge d slots past its home, up to kMaxDistance, so that
// no key reaches kReserved. Whether a slot is taken is its bit in `occupied`: the key and
// code of a free slot are left from an earlier cycle and mean nothing.
inline constexpr std::uint16_t kReserved = 0xFFFF;  // a root's slot, or a node's kept aside
inline constexpr std::uint32_t kMaxDistance = 253;
inline constexpr std::uint32_t key_at_home(std::uint32_t byte) {
  return 0x100 | byte;
}

// The input is taken in blocks of this size (a file up to it with one read), and the codes
// leave in pieces of about this size: a few hundred host calls for 20 MB instead of
// thousands.
inline constexpr std::size_t kInBlock = 128 * 1024;
inline constexpr std::size_t kOutBlock = 64 * 1024;

constexpr std::array<std::uint32_t, 256> make_spread() {
  std::array<std::uint32_t, 256> t{};
  std::uint32_t x = 0x2545F491;  // a xorshift sequence
  for (auto& v : t) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = x & kSlotMask;
  }
  return t;
}
constinit const std::array<std::uint32_t, 256> kSpread = make_spread();

// The slot of the root node of `byte` (the one-byte string), spread over the table.
constexpr std::uint32_t root_of(std::uint32_t byte) {
  return (byte << (kSlotBits - 8)) | 37;
}

// A slot: its key in the low 16 bits, the code of the node whose id it is in the high 16.
inline std::uint32_t key_of(std::uint32_t slot) {
  return slot & 0xFFFF;
}
inline std::uint32_t code_of(std::uint32_t slot) {
  return slot >> 16;
}

// The tables of one encoder and its input and output blocks. The main thread's are static;
// each thread that compresses into memory has its own. All zero at start (their pages cost
// nothing until they are used); a call sets up what it reads. The loop reaches all of it
// from one register.
struct Tables {
  // The packed codes; first, so that the code writer needs no address of its own.
  alignas(64) std::uint8_t out[kOutBlock + kBufSlack];
  alignas(64) std::uint32_t slots[kSlots];
  // One bit per slot, set when it is taken. A reset clears it (16 KiB) and nothing else.
  alignas(64) std::uint64_t occupied[kSlots / 64];
  std::uint32_t spread[256];  // kSpread, copied here so that the loop needs no register for it
  // Edges that found no free slot within probe_limit of home (the table is at most a
  // sixteenth full, so this takes an input made to defeat the hash); their nodes hold
  // reserved slots as ids. Searched when a probe runs that far.
  std::uint32_t stash_key[kMaxTable];  // parent id << 8 | byte
  NodeId stash_id[kMaxTable];
  std::uint32_t stash_count;
  std::uint32_t probe_limit;  // farthest distance from home an edge may have (set per call)
  // Per byte value x: the longest run x...x the trie knows, its length and its node id.
  std::uint32_t run_len[256];
  NodeId run_id[256];
  // For one byte value, run_byte (256: none), the ids of all its run strings by length;
  // rebuilt down the trie when another byte value's run is met.
  std::uint32_t run_byte;
  NodeId run_ids[kMaxTable + 1];
  alignas(64) std::uint8_t in[kInBlock];  // the input block

  bool is_occupied(std::uint32_t slot) const {
    return ((occupied[slot >> 6] >> (slot & 63)) & 1) != 0;
  }
  void take(std::uint32_t slot, std::uint32_t key, std::uint32_t code) {
    slots[slot] = key | code << 16;
    occupied[slot >> 6] |= std::uint64_t{1} << (slot & 63);
  }
  // The home slot of edge (parent id p, byte b): 5p + kSpread[b], two quick steps on the
  // walk. One-to-one in p for each b, so that home and key tell the parent; and unlike p
  // xor kSpread[b] it does not bring back the home of a string when a byte pair repeats
  // (runs and short periods would crowd a few homes).
  std::uint32_t home_of(std::uint32_t p, std::uint32_t byte) const {
    return (p * 5 + spread[byte]) & kSlotMask;
  }
};
constinit Tables main_tables{};

// The tables of a thread that compresses into memory, made by its first call. Not in the
// thread's own static storage: that is cleared as each thread starts, by the thread that
// starts it. Zeroed memory from calloc (over-allocated for the alignment): its pages cost
// nothing until the encoder uses them.
struct ThreadTables {
  void* block = nullptr;
  Tables* tables = nullptr;
  ThreadTables() = default;
  ThreadTables(const ThreadTables&) = delete;
  ThreadTables& operator=(const ThreadTables&) = delete;
  ~ThreadTables() { std::free(block); }
};
thread_local ThreadTables memory_tables;

// This thread's tables for compressing into memory; the failure exit when there is no memory
// for them.
[[gnu::noinline]] Tables& thread_tables(const EngineState& s) {
  if (memory_tables.tables == nullptr) {
    memory_tables.block = std::calloc(1, sizeof(Tables) + alignof(Tables));
    if (memory_tables.block == nullptr) DISKERROR(s);
    const auto at = reinterpret_cast<std::uintptr_t>(memory_tables.block);
    const std::uintptr_t skip = (alignof(Tables) - at % alignof(Tables)) % alignof(Tables);
    memory_tables.tables = reinterpret_cast<Tables*>(at + skip);
  }
  return *memory_tables.tables;
}

// The test seam's limit, read by each call.
std::atomic<std::uint32_t> probe_limit{kMaxDistance};

// RESETTABLE, but for the width: an empty trie. Every slot is freed by clearing the bitmap;
// the roots are taken again.
[[gnu::noinline]] void reset_table(Tables& t) {
  std::memset(t.occupied, 0, sizeof t.occupied);
  for (std::uint32_t x = 0; x < 256; ++x) t.take(root_of(x), kReserved, x);
  t.stash_count = 0;
  t.run_byte = 256;
  for (std::uint32_t x = 0; x < 256; ++x) {
    t.run_len[x] = 1;
    t.run_id[x] = static_cast<NodeId>(root_of(x));
  }
}

// Where the edge (prefix, byte) is, or goes, when its home slot holds another key.
struct Probe {
  bool found;          // slot is the child's id
  std::uint32_t slot;  // the child, or the free slot for it
  std::uint32_t key;   // the key it gets there
};

// Linear probing from the home slot up to probe_limit, then the stash. An edge that is
// not there and finds no free slot within probe_limit is entered in the stash at once,
// with a free slot farther on as its node's id (a reset that follows at once, when the
// table is full, drops it again).
[[gnu::noinline]] Probe probe(Tables& t, std::uint32_t prefix, std::uint32_t byte,
                              std::uint32_t slot) {
  std::uint32_t key = key_at_home(byte);
  for (std::uint32_t d = 0;; ++d) {
    if (!t.is_occupied(slot)) return {false, slot, key};
    if (key_of(t.slots[slot]) == key) return {true, slot, key};
    if (d == t.probe_limit) break;
    key += 0x100;
    slot = (slot + 1) & kSlotMask;
  }
  const std::uint32_t wanted = (prefix << 8) | byte;
  for (std::uint32_t i = 0; i < t.stash_count; ++i) {
    if (t.stash_key[i] == wanted) return {true, t.stash_id[i], 0};
  }
  while (t.is_occupied(slot)) slot = (slot + 1) & kSlotMask;  // the table is never full
  t.stash_key[t.stash_count] = wanted;
  t.stash_id[t.stash_count++] = static_cast<NodeId>(slot);
  return {false, slot, kReserved};
}

// The child of node `id` by `byte`, which the trie is known to have (so its home is taken).
std::uint32_t child_of(Tables& t, std::uint32_t id, std::uint32_t byte) {
  const std::uint32_t slot = t.home_of(id, byte);
  if (key_of(t.slots[slot]) == key_at_home(byte)) return slot;
  return probe(t, id, byte, slot).slot;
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
std::uint32_t run_jump(Tables& t, std::uint32_t prefix, std::uint8_t x, const std::uint8_t* in,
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
  if (t.run_byte != x) {        // list the run strings of x by length, down from the root
    std::uint32_t id = root_of(x);
    t.run_ids[1] = static_cast<NodeId>(id);
    for (std::uint32_t len = 2; len <= known + 1; ++len) {
      id = child_of(t, id, x);
      t.run_ids[len] = static_cast<NodeId>(id);
    }
    t.run_byte = x;
  }
  skip = run;
  return t.run_ids[run + 1];
}

// A new node one byte longer than the longest run of `byte` the trie knew (its parent was
// that run string): the run strings of `byte` grow by it. Then, when the run goes on in
// in[0 .. limit), the id the walk jumps to and, in `skip`, the bytes it covers.
[[gnu::noinline]] std::uint32_t run_grew(Tables& t, std::uint32_t byte, std::uint32_t id,
                                         const std::uint8_t* in, std::size_t limit,
                                         std::size_t& skip) {
  t.run_id[byte] = static_cast<NodeId>(id);
  ++t.run_len[byte];
  if (byte == t.run_byte) t.run_ids[t.run_len[byte]] = static_cast<NodeId>(id);
  skip = 0;
  if (limit == 0 || in[0] != byte) return root_of(byte);
  return run_jump(t, root_of(byte), static_cast<std::uint8_t>(byte), in, limit, skip);
}

// OUTBITPOS beyond which the stream is longer than max_stream, given the bytes written.
std::uint32_t stop_bits(const EngineState& s) {
  const std::int64_t room = s.max_stream - static_cast<std::int64_t>(s.BYTESOUT);
  constexpr std::int64_t kFar = 2 * kOutBlock;  // beyond any OUTBITPOS
  return room < 0 ? 0 : static_cast<std::uint32_t>(std::min(room, kFar) * 8);
}

// The code writer's checks after a code: the output block leaves once a code has reached
// its last 4 bytes, and the stream may have passed max_stream.
inline constexpr std::uint32_t kFlushBits = (kOutBlock - 4) * 8;
std::uint32_t attention_of(const EngineState& s) {
  return std::min(kFlushBits - 1, stop_bits(s));
}
struct Flushed {
  bool passed;              // the stream is longer than max_stream: nothing was written
  std::uint32_t OUTBITPOS;  // after a flush: the bits of the partial byte
  std::uint32_t attention;  // the next OUTBITPOS at which flush_codes has work
};
// Writes the whole bytes of the output block and moves the partial one to its front,
// unless the stream has passed max_stream.
[[gnu::noinline]] Flushed flush_codes(EngineState& s, Tables& t, std::uint32_t OUTBITPOS) {
  if (OUTBITPOS > stop_bits(s)) return {true, OUTBITPOS, 0};
  const std::uint32_t index = OUTBITPOS >> 3;
  write_output(t.out, index, s);
  t.out[0] = t.out[index];
  OUTBITPOS &= 7;
  return {false, OUTBITPOS, attention_of(s)};
}

// Takes the next block of input and feeds it to the CRC; its length, 0 at the end. One
// read: a file's last block comes short, and only the read after it returns 0.
std::size_t fill_input(EngineState& s, Tables& t) {
  std::size_t n = read_input_once(t.in, kInBlock, s);
  UPDATECRC(t.in, n, s);
  return n;
}

// The code-table state and the code writer's place, carried from block to block.
struct Coder {
  std::uint32_t CODEWIDTH = kMinWidth;      // width of the next code
  std::uint32_t MAXCODE = 1u << kMinWidth;  // 1 << CODEWIDTH
  std::uint32_t FREECODE = kFirstFree;      // next code to assign
  std::uint32_t OUTBITPOS = 0;              // bit of the output block where the next code goes
  std::uint32_t attention = 0;              // the next OUTBITPOS at which flush_codes has work
};

// PUTCODE: packs `code` at CODEWIDTH bits, least significant bit first; bits above the
// code are left 0.
[[gnu::always_inline]] inline void PUTCODE(Tables& t, Coder& c, std::uint32_t code) {
  std::uint8_t* p = t.out + (c.OUTBITPOS >> 3);
  store32(p, p[0] | (code << (c.OUTBITPOS & 7)));
  c.OUTBITPOS += c.CODEWIDTH;
}

// After each code: true once the stream is longer than max_stream.
[[gnu::always_inline]] inline bool passed(EngineState& s, Tables& t, Coder& c) {
  if (c.OUTBITPOS <= c.attention) [[likely]]
    return false;
  const Flushed r = flush_codes(s, t, c.OUTBITPOS);
  c.OUTBITPOS = r.OUTBITPOS;
  c.attention = r.attention;
  return r.passed;
}

// Bytes of no-ops ahead of encode_block's loop. Where the loop lies in its 64-byte line
// moves its speed by up to 5 %, and which place suits it is measured, not derived: with
// GCC 12 at -O3 these 16 bytes put the walk's first instruction 48 bytes into a line, the
// best of the eight places tried (docs/benchmarks.md, "Where the encoder's loop lies").
// bench/loop_layout.sh shows where it lies in a build; after a change to the loop,
// bench/loop_places.sh times every place and tells the value to set here.
[[maybe_unused]] inline constexpr int kLoopPad = 16;  // used on x86-64

// The codes of in[0 .. count), the string matched so far being `prefix` before and after.
// False once the stream is longer than max_stream: the bytes after the code that passed it
// are left. The hot loop: a function of its own at the start of a page, so that where the
// loop lies depends on its own code alone, not on the code around it (which has moved it
// before, and its speed with it); the state it changes is kept in locals meanwhile.
[[gnu::noinline, gnu::aligned(4096)]] bool encode_block(EngineState& s, Tables& t, Coder& coder,
                                                        const std::uint8_t* in, std::size_t count,
                                                        std::uint32_t& prefix_io) {
#if defined(__x86_64__)
  asm volatile(".skip %c0, 0x90" ::"i"(kLoopPad));
#endif
  Coder c = coder;
  std::uint32_t prefix = prefix_io;
  const std::uint8_t* p = in;
  const std::uint8_t* const end = in + count;
  bool more = true;
  while (p != end) {
    const std::uint32_t byte = *p;
    ++p;
    std::uint32_t slot = t.home_of(prefix, byte);
    std::uint32_t key = byte + 0x100;
    if (t.is_occupied(slot)) [[likely]] {
      if (static_cast<std::uint16_t>(t.slots[slot]) == key) [[likely]] {  // a known string
        prefix = slot;
        continue;
      }
      const Probe r = probe(t, prefix, byte, slot);
      slot = r.slot;
      if (r.found) {
        prefix = slot;
        continue;
      }
      key = r.key;
    }
    // A new string: ADDNODE, then PUTCODE(PREFIX). When the node is MAXCODE the width grows
    // after the code, or the cycle is full: the node is not made and CLEARCODE follows.
    const std::uint32_t code = code_of(t.slots[prefix]);
    const std::uint32_t node = c.FREECODE;
    if (node < c.MAXCODE) [[likely]] {
      t.take(slot, key, node);
      c.FREECODE = node + 1;
      PUTCODE(t, c, code);
    } else if (c.CODEWIDTH < s.LZWTYPE) {
      t.take(slot, key, node);
      c.FREECODE = node + 1;
      PUTCODE(t, c, code);
      ++c.CODEWIDTH;
      c.MAXCODE <<= 1;
    } else {
      PUTCODE(t, c, code);
      if (passed(s, t, c)) {
        more = false;
        break;
      }
      PUTCODE(t, c, CLEARCODE);
      reset_table(t);
      c.CODEWIDTH = kMinWidth;
      c.MAXCODE = 1u << kMinWidth;
      c.FREECODE = kFirstFree;
      prefix = root_of(byte);
      if (passed(s, t, c)) {
        more = false;
        break;
      }
      continue;
    }
    if (passed(s, t, c)) {
      more = false;
      break;
    }
    // A run of this byte: checked only when the new node made the longest run string one
    // byte longer, so that text pays nothing for it.
    if (prefix == t.run_id[byte]) [[unlikely]] {
      std::size_t skip;
      prefix = run_grew(t, byte, slot, p, static_cast<std::size_t>(end - p), skip);
      p += skip;
      continue;
    }
    prefix = root_of(byte);
  }
  coder = c;
  prefix_io = prefix;
  return more;
}

// Readies the tables for a call: kSpread in its place, the test seam's probe limit, an
// empty trie (whatever an earlier call, or the failure exit, left).
void ready_tables(Tables& t) {
  std::memcpy(t.spread, kSpread.data(), sizeof t.spread);
  t.probe_limit = probe_limit.load(std::memory_order_relaxed);
  reset_table(t);
}

// The whole encoder on one state and one set of tables.
void encode_with(EngineState& s, Tables& t) {
  ready_tables(t);
  Coder c;
  c.attention = attention_of(s);
  t.out[0] = 0;
  PUTCODE(t, c, CLEARCODE);
  bool cut = passed(s, t, c);
  std::size_t count = cut ? 0 : fill_input(s, t);
  std::size_t pos = 0;
  std::uint32_t prefix = root_of(0);  // an empty input ends with the code 0
  if (count > 0) prefix = root_of(t.in[pos++]);
  while (!cut) {
    if (pos == count) {
      count = fill_input(s, t);
      pos = 0;
      if (count == 0) break;
    }
    cut = !encode_block(s, t, c, t.in + pos, count - pos, prefix);
    pos = count;
  }
  if (!cut) {
    PUTCODE(t, c, code_of(t.slots[prefix]));
    cut = passed(s, t, c);
    if (!cut) {
      PUTCODE(t, c, ENDCODE);
      cut = passed(s, t, c);
    }
  }
  s.cut_short = cut;
  write_output(t.out, (c.OUTBITPOS + 7) >> 3, s);
}

}  // namespace

void set_probe_limit(std::uint32_t distance) {
  probe_limit.store(std::min(distance, kMaxDistance), std::memory_order_relaxed);
}

void ENCODE(EngineState& s) {
  encode_with(s, &s == &state ? main_tables : thread_tables(s));
}

}  // namespace vyko::engine
