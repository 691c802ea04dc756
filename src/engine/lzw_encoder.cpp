#include <cstring>

#include "engine/engine_state.h"

// The LZW encoder. The trie of the strings known in the current cycle is kept as a table
// of its edges (parent code, next byte) -> child code, open-addressed with linear probing;
// a string's code, and so the stream, is the same as a child-list walk would find. The
// caller's table block keeps, per node, the slot its edge occupies, so a reset empties
// exactly the slots of the cycle.
namespace vyko::engine {
namespace {

inline constexpr unsigned EDGEBITS = 14;
inline constexpr std::uint32_t EDGESLOTS = 1u << EDGEBITS;  // at most 7934 edges in use
inline constexpr std::uint32_t EDGEMASK = EDGESLOTS - 1;

// Slot: low 32 bits (parent << 8 | byte) + 1, 0 when empty; bits 32 and up the child code.
alignas(64) std::uint64_t EDGES[EDGESLOTS];

// Home slot of an edge: for a fixed byte a one-to-one map of the parent codes, so the
// nodes of a run of one byte value sit side by side.
inline std::uint32_t home_slot(std::uint32_t parent, std::uint32_t byte) {
  return (parent ^ (byte << (EDGEBITS - 8))) & EDGEMASK;
}

struct Encoder {
  std::uint32_t OUTBITPOS = 0;             // bit of OUTBUF where the next code goes
  std::uint32_t CODEWIDTH = MINWIDTH;      // width of the next code
  std::uint32_t MAXCODE = 1u << MINWIDTH;  // 1 << CODEWIDTH
  std::uint32_t FREECODE = FIRSTFREE;      // next code to assign
  std::uint8_t* slot_of = state.HASHSG;    // caller's block: 16-bit edge slot per node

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

  void set_slot(std::uint32_t code, std::uint32_t slot) {
    std::uint16_t s = static_cast<std::uint16_t>(slot);
    std::memcpy(slot_of + 2 * code, &s, sizeof s);
  }

  // RESETTABLE: width 9 and an empty trie; only the slots of this cycle's edges are cleared.
  void RESETTABLE() {
    for (std::uint32_t code = FIRSTFREE; code < FREECODE; ++code) {
      std::uint16_t s;
      std::memcpy(&s, slot_of + 2 * code, sizeof s);
      EDGES[s] = 0;
    }
    CODEWIDTH = MINWIDTH;
    MAXCODE = 1u << MINWIDTH;
    FREECODE = FIRSTFREE;
  }
};

// Takes the next block of input into INBUF and feeds it to the CRC; its length, 0 at the end.
std::size_t fill_input() {
  std::size_t n = read_input(state.INBUF, BUFSIZE);
  UPDATECRC(state.INBUF, n);
  return n;
}

}  // namespace

void ENCODE() {
  std::memset(EDGES, 0, sizeof EDGES);
  Encoder e;
  const std::uint32_t limit = state.TABLELIMIT;
  state.OUTBUF[0] = 0;
  e.PUTCODE(CLEARCODE);

  std::size_t count = fill_input();
  std::size_t pos = 0;
  std::uint32_t prefix = 0;  // an empty input ends with the code 0
  if (count > 0) prefix = state.INBUF[pos++];
  for (;;) {
    if (pos == count) {
      count = fill_input();
      pos = 0;
      if (count == 0) break;
    }
    const std::uint8_t* in = state.INBUF;
    while (pos < count) {
      std::uint32_t byte = in[pos++];
      std::uint32_t tag = ((prefix << 8) | byte) + 1;
      std::uint32_t slot = home_slot(prefix, byte);
      std::uint64_t edge;
      while ((edge = EDGES[slot]) != 0 && static_cast<std::uint32_t>(edge) != tag) {
        slot = (slot + 1) & EDGEMASK;
      }
      if (edge != 0) {  // the longer string is known: it becomes the prefix
        prefix = static_cast<std::uint32_t>(edge >> 32);
        continue;
      }
      // ADDNODE: the new string gets FREECODE, unless the table is full.
      std::uint32_t node = e.FREECODE;
      if (node < limit) {
        EDGES[slot] = (static_cast<std::uint64_t>(node) << 32) | tag;
        e.set_slot(node, slot);
        ++e.FREECODE;
      }
      e.PUTCODE(prefix);
      if (node >= e.MAXCODE) {
        if (e.CODEWIDTH < state.LZWTYPE) {
          ++e.CODEWIDTH;
          e.MAXCODE <<= 1;
        } else {
          e.PUTCODE(CLEARCODE);
          e.RESETTABLE();
        }
      }
      prefix = byte;
    }
  }
  e.PUTCODE(prefix);
  e.PUTCODE(ENDCODE);
  WRITEOUT((e.OUTBITPOS + 7) >> 3);
}

}  // namespace vyko::engine
