#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"

// The LZW decoder. Every restored string is copied straight into the output area from the
// place where it last appeared there, 32 bytes at a time; a string whose last appearance
// has left the area is rebuilt along PREFIXCODE / SUFFIXCHAR links in the caller's table
// block. A stream that breaks the format ends decoding as ENDCODE does.
namespace vyko::engine {
namespace {

// Output area: a copy of every byte value at its front, then the restored bytes not yet
// written and the history behind them.
inline constexpr std::uint32_t AREASIZE = 256 * 1024;
inline constexpr std::uint32_t OUTSTART = 256;       // AREA[b] == b below it
inline constexpr std::uint32_t HISTORY = 64 * 1024;  // kept behind the output point
inline constexpr std::uint32_t MAXSTRING = MAXTABLE - 257;
inline constexpr std::uint32_t WIDE = 32;  // a copy moves this many bytes per step
// Room behind the output point for one string and the overshoot of its copy.
inline constexpr std::uint32_t SLIDEAT = AREASIZE - MAXSTRING - 2 * WIDE;
alignas(64) std::uint8_t AREA[AREASIZE];

// Per code: where its string last appeared in AREA (bits 13 to 30) and its length (bits 0
// to 12). The top bit marks a string no longer in the area (its length is kept), and
// CLEARCODE and ENDCODE, so that one test of the sign sends all of them off the common path.
inline constexpr std::uint32_t LENBITS = 13;
inline constexpr std::uint32_t LENMASK = (1u << LENBITS) - 1;
inline constexpr std::uint32_t GONE = 0x80000000u;
inline constexpr std::uint32_t NOWHERE = 0xFFFFFFFFu;
static_assert(AREASIZE <= (1u << (31 - LENBITS)), "an AREA index and a length fit 31 bits");
static_assert(MAXSTRING <= LENMASK);
alignas(64) std::uint32_t STRINGS[MAXTABLE];

inline std::uint32_t pack(std::uint32_t index, std::uint32_t len) {
  return (index << LENBITS) | len;
}
inline bool nowhere(std::uint32_t packed) {
  return (packed & GONE) != 0;
}

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t tmp[16];
  std::memcpy(tmp, src, 16);
  std::memcpy(dst, tmp, 16);
}

// Copies len bytes from src to dst (src + len <= dst) and up to WIDE - 1 bytes of whatever
// follows them; the bytes from dst + len on are not part of the output yet.
inline void copy_wide(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t len) {
  copy16(dst, src);
  copy16(dst + 16, src + 16);
  for (std::uint32_t i = WIDE; i < len; i += WIDE) {
    copy16(dst + i, src + i);
    copy16(dst + i + 16, src + i + 16);
  }
}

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
    if (INBITPOS >= fast_limit) [[unlikely]] {
      std::uint32_t index = INBITPOS >> 3;
      if (index >= WINDOWEND) slide(index);
      if (INBITPOS + width > valid * 8) return false;
    }
    code = take(width);
    return true;
  }
};

struct Output {
  std::uint32_t cur = OUTSTART;      // AREA index of the next restored byte
  std::uint32_t pending = OUTSTART;  // AREA index of the first byte not yet written

  void write_chunk(std::uint32_t n) {
    UPDATECRC(AREA + pending, n);
    write_output(AREA + pending, n);
    pending += n;
  }

  // A full buffer of BUFSIZE bytes leaves once a further byte has arrived; the area slides
  // when the next string might not fit, and `last` (the AREA index of the previous string)
  // and every table string move with it.
  void settle(std::uint32_t freecode, std::uint32_t& last) {
    while (cur - pending > BUFSIZE) write_chunk(BUFSIZE);
    if (cur >= SLIDEAT) {
      std::uint32_t shift = cur - HISTORY - OUTSTART;
      std::memmove(AREA + OUTSTART, AREA + OUTSTART + shift, HISTORY);
      cur -= shift;
      pending -= shift;
      last -= shift;
      for (std::uint32_t c = 0; c < 256; ++c) STRINGS[c] = pack(c, 1);
      std::uint32_t limit = pack(OUTSTART + shift, 0);
      for (std::uint32_t c = FIRSTFREE; c < freecode; ++c) {
        std::uint32_t s = STRINGS[c];
        if (s < limit) {
          STRINGS[c] = GONE | (s & LENMASK);
        } else if (!nowhere(s)) {
          STRINGS[c] = s - (shift << LENBITS);
        }
      }
    }
  }

  void finish() {
    if (cur > pending) write_chunk(cur - pending);
  }
};

// Writes the string of `code` (len bytes, no longer in the area) at dst: back to front
// along the links, until a prefix that is still in the area can be copied whole.
void rebuild(std::uint32_t code, std::uint32_t len, std::uint8_t* dst) {
  const std::uint8_t* table = state.HASHSG;
  for (;;) {
    std::uint32_t s = STRINGS[code];
    if (!nowhere(s)) {  // every byte value is somewhere; the bytes behind len are set
      std::memcpy(dst, AREA + (s >> LENBITS), len);
      return;
    }
    const std::uint8_t* entry = table + 3 * static_cast<std::size_t>(code);
    dst[--len] = entry[2];
    code = static_cast<std::uint32_t>(entry[0] | (entry[1] << 8));
  }
}

}  // namespace

void DECODE() {
  for (std::uint32_t c = 0; c < 256; ++c) {
    AREA[c] = static_cast<std::uint8_t>(c);
    STRINGS[c] = pack(c, 1);
  }
  STRINGS[CLEARCODE] = NOWHERE;
  STRINGS[ENDCODE] = NOWHERE;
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
    std::uint32_t last = out.cur;  // where OLDCODE's string was just written
    std::uint32_t lastlen = 1;
    AREA[out.cur++] = static_cast<std::uint8_t>(code);
    out.settle(freecode, last);
    for (;;) {
      if (!in.GETCODE(width, code)) return out.finish();
      std::uint8_t* dst = AREA + out.cur;
      std::uint32_t len;
      std::uint32_t s = code < freecode ? STRINGS[code] : NOWHERE;
      if (!nowhere(s)) [[likely]] {
        len = s & LENMASK;
        copy_wide(dst, AREA + (s >> LENBITS), len);
      } else if (code == freecode) {
        // The string being defined right now: OLDCODE's string and its own first byte.
        len = lastlen + 1;
        copy_wide(dst, AREA + last, lastlen);
        dst[lastlen] = AREA[last];
      } else if (code < freecode && code > ENDCODE) {
        len = s & LENMASK;  // the length survives in a string that left the area
        rebuild(code, len, dst);
      } else {
        if (code == CLEARCODE) break;
        return out.finish();  // ENDCODE, or a code the table does not have yet
      }
      // ADDENTRY: FREECODE = OLDCODE's string + the first byte of this one, which follows
      // OLDCODE's string in the area.
      STRINGS[freecode] = pack(last, lastlen + 1);
      std::uint8_t* entry = table + 3 * static_cast<std::size_t>(freecode);
      entry[0] = static_cast<std::uint8_t>(oldcode);
      entry[1] = static_cast<std::uint8_t>(oldcode >> 8);
      entry[2] = *dst;
      ++freecode;
      STRINGS[code] = pack(out.cur, len);  // a later copy finds it closer

      oldcode = code;
      last = out.cur;
      lastlen = len;
      out.cur += len;
      if (out.cur - out.pending > BUFSIZE || out.cur >= SLIDEAT) [[unlikely]]
        out.settle(freecode, last);

      if (freecode >= maxcode) [[unlikely]] {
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
