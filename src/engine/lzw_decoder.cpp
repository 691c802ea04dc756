#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"

// The LZW decoder. Every restored string is written straight into the output area: the
// first 8 bytes of each table string are kept with it, longer strings are copied from
// their last appearance in the output when that is still in the area, and otherwise
// walked along PREFIXCODE links in the caller's table block. A stream that breaks the
// format ends decoding as ENDCODE does.
namespace vyko::engine {
namespace {

// Per code: what its string is, beside the caller's PREFIXCODE / SUFFIXCHAR table.
struct StringInfo {
  std::uint64_t head;  // the first min(len, 8) bytes, zero above them
  std::uint32_t pos;   // output offset (mod 2^32) where the string last appeared
  std::uint32_t len;   // length, 1 to TABLELIMIT - 257
};
alignas(64) StringInfo STRINGS[MAXTABLE];

// Output area: restored bytes not yet written, and the history behind them.
inline constexpr std::uint32_t HISTORY = 64 * 1024;  // kept behind the output point
inline constexpr std::uint32_t MAXSTRING = MAXTABLE - 257;
inline constexpr std::uint32_t AREASIZE = 4 * HISTORY;
inline constexpr std::uint32_t SLIDEAT = AREASIZE - MAXSTRING - 64;  // room for one string
alignas(64) std::uint8_t AREA[AREASIZE];

inline constexpr std::uint32_t WINDOWEND = BUFSIZE - 5;  // a code from this byte on slides

// INBUF as a window on the input, with the bytes each read really delivered counted.
struct Window {
  std::uint32_t INBITPOS = 0;    // bit of INBUF where the next code starts
  std::uint32_t valid = 0;       // bytes of INBUF that reads delivered
  std::uint32_t fast_limit = 0;  // below it a code of any width is whole and needs no slide
  bool ended = false;            // a read delivered less than asked: the input has ended

  void settle() {
    std::memset(state.INBUF + valid, 0, BUFSIZE + BUFSLACK - valid);
    std::uint32_t bits = valid * 8;
    std::uint32_t whole = bits >= MAXWIDTH ? bits - MAXWIDTH + 1 : 0;
    fast_limit = std::min(whole, WINDOWEND * 8);
  }

  void fill() {
    valid = static_cast<std::uint32_t>(read_input(state.INBUF, BUFSIZE));
    ended = valid < BUFSIZE;
    settle();
  }

  // Moves the bytes from `index` on to the front and reads as many as were consumed.
  void slide(std::uint32_t index) {
    std::uint32_t keep = valid > index ? valid - index : 0;
    std::memmove(state.INBUF, state.INBUF + index, keep);
    INBITPOS -= index * 8;
    valid = keep;
    if (!ended) {
      std::size_t want = BUFSIZE - keep;
      std::size_t got = read_input(state.INBUF + keep, want);
      valid += static_cast<std::uint32_t>(got);
      ended = got < want;
    }
    settle();
  }

  std::uint32_t take(std::uint32_t width) {
    std::uint32_t bits = load32(state.INBUF + (INBITPOS >> 3)) >> (INBITPOS & 7);
    INBITPOS += width;
    return bits & ((1u << width) - 1);
  }

  // GETCODE: false when the code would come from beyond the bytes delivered.
  bool GETCODE(std::uint32_t width, std::uint32_t& code) {
    if (INBITPOS >= fast_limit) {
      std::uint32_t index = INBITPOS >> 3;
      if (index >= WINDOWEND) slide(index);
      if (INBITPOS + width > valid * 8) return false;
    }
    code = take(width);
    return true;
  }
};

struct Output {
  std::uint32_t cur = 0;      // AREA index of the next restored byte
  std::uint32_t pending = 0;  // AREA index of the first byte not yet written
  std::uint32_t base = 0;     // output offset (mod 2^32) of AREA[0]

  std::uint32_t offset() const { return base + cur; }

  void write_chunk(std::uint32_t n) {
    UPDATECRC(AREA + pending, n);
    write_output(AREA + pending, n);
    pending += n;
  }

  // A full buffer of BUFSIZE bytes leaves once a further byte has arrived; the area slides
  // when the next string might not fit.
  void settle() {
    while (cur - pending > BUFSIZE) write_chunk(BUFSIZE);
    if (cur >= SLIDEAT) {
      std::uint32_t shift = cur - HISTORY;
      std::memmove(AREA, AREA + shift, HISTORY);
      base += shift;
      cur -= shift;
      pending -= shift;
    }
  }

  void finish() {
    if (cur > pending) write_chunk(cur - pending);
  }
};

// Writes a string longer than 8 bytes at AREA[cur]; its first 8 bytes are already there.
void put_long(std::uint32_t code, const StringInfo& s, const Output& out) {
  std::uint8_t* dst = AREA + out.cur;
  std::uint32_t distance = out.offset() - s.pos;
  if (distance <= out.cur) {
    const std::uint8_t* src = dst - distance;
    if (distance >= s.len) {
      std::memcpy(dst, src, s.len);
    } else {  // the string being defined right now: it overlaps its own copy
      for (std::uint32_t i = 0; i < s.len; ++i) dst[i] = src[i];
    }
    return;
  }
  // Too far back: walk the links from the last byte down to the ninth.
  const std::uint8_t* table = state.HASHSG;
  for (std::uint32_t i = s.len - 1; i >= 8; --i) {
    const std::uint8_t* entry = table + 3 * static_cast<std::size_t>(code);
    dst[i] = entry[2];
    code = static_cast<std::uint32_t>(entry[0] | (entry[1] << 8));
  }
}

}  // namespace

void DECODE() {
  for (std::uint32_t c = 0; c < 256; ++c) STRINGS[c] = {c, 0, 1};
  std::uint8_t* table = state.HASHSG;
  Window in;
  Output out;
  in.fill();

  std::uint32_t code = 0;
  if (!in.GETCODE(MINWIDTH, code) || code != CLEARCODE) return out.finish();
  for (;;) {
    // A cycle: RESETCODES, then the first code, a byte value that adds no entry.
    std::uint32_t width = MINWIDTH;
    std::uint32_t maxcode = 1u << MINWIDTH;
    std::uint32_t freecode = FIRSTFREE;
    if (!in.GETCODE(width, code) || code > 255) return out.finish();
    std::uint32_t oldcode = code;
    StringInfo old{code, out.offset(), 1};
    AREA[out.cur++] = static_cast<std::uint8_t>(code);
    out.settle();
    for (;;) {
      if (!in.GETCODE(width, code)) return out.finish();
      std::uint32_t first;
      if ((code < 256) | (code - FIRSTFREE < freecode - FIRSTFREE)) {
        first = static_cast<std::uint8_t>(STRINGS[code].head);
      } else if (code == freecode) {
        first = static_cast<std::uint8_t>(old.head);  // the string being defined right now
      } else {
        if (code == CLEARCODE) break;
        return out.finish();  // ENDCODE, or a code the table does not have yet
      }
      // ADDENTRY: FREECODE = OLDCODE's string + the first byte of this one.
      std::uint64_t extra = old.len < 8 ? static_cast<std::uint64_t>(first) << (8 * old.len) : 0;
      STRINGS[freecode] = {old.head | extra, old.pos, old.len + 1};
      std::uint8_t* entry = table + 3 * static_cast<std::size_t>(freecode);
      entry[0] = static_cast<std::uint8_t>(oldcode);
      entry[1] = static_cast<std::uint8_t>(oldcode >> 8);
      entry[2] = static_cast<std::uint8_t>(first);
      ++freecode;

      StringInfo& s = STRINGS[code];
      old.head = s.head;
      old.len = s.len;
      old.pos = out.offset();
      store64(AREA + out.cur, old.head);
      if (old.len > 8) {
        put_long(code, s, out);
        s.pos = old.pos;  // a later copy finds it closer
      }
      oldcode = code;
      out.cur += old.len;
      if (out.cur - out.pending > BUFSIZE || out.cur >= SLIDEAT) out.settle();

      if (freecode >= maxcode) {
        if (width < state.LZWTYPE) {
          ++width;
          maxcode <<= 1;
        } else {
          // The table is full: only CLEARCODE may follow.
          if (!in.GETCODE(width, code) || code != CLEARCODE) return out.finish();
          break;
        }
      }
    }
  }
}

}  // namespace vyko::engine
