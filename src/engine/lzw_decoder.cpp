#include <algorithm>
#include <cstring>
#include <new>

#include "engine/cycle_decoder.h"
#include "engine/engine_state.h"

// The LZW decoder. Every restored string is copied straight into the output area from the
// place where it last appeared there, 16 bytes at a time; a string whose last appearance
// has left the area is rebuilt along PREFIXCODE / SUFFIXCHAR links. A stream that breaks the
// format ends decoding as ENDCODE does. The stream it reads is described in docs/format.md.
namespace vyko::engine {
namespace {

// Output area: a copy of every byte value at its front, then the restored bytes not yet
// written and the history behind them.
inline constexpr std::uint32_t kAreaSize = 256 * 1024;
inline constexpr std::uint32_t kOutStart = 256;       // st.area[b] == b below it
inline constexpr std::uint32_t kHistory = 64 * 1024;  // kept behind the output point
// Restored bytes leave in pieces of this size: a small file is one write. A piece is never
// larger than the history, so the bytes not yet written always move with it when it slides.
inline constexpr std::uint32_t kOutPiece = kHistory;
inline constexpr std::uint32_t kMaxString = kMaxTable - 257;
// Room behind the output point for one string and the overshoot of its copy.
inline constexpr std::uint32_t kSlideAt = kAreaSize - kMaxString - 32;

// Per code: where its string last appeared in the area (bits 13 to 30) and its length (bits
// 0 to 12). kNowhereBit, the top bit, marks a code whose string is not in the area: one that
// left it (its length is kept) or, as kNowhere, CLEARCODE, ENDCODE and every code from
// FREECODE on, so that one test of the sign sends all of them off the common path.
inline constexpr std::uint32_t kLenBits = 13;
inline constexpr std::uint32_t kLenMask = (1u << kLenBits) - 1;
inline constexpr std::uint32_t kNowhereBit = 0x80000000u;
inline constexpr std::uint32_t kNowhere = 0xFFFFFFFFu;
static_assert(kAreaSize <= (1u << (31 - kLenBits)), "an area index and a length fit 31 bits");
static_assert(kMaxString <= kLenMask);
// In one block, so that the loop addresses all of it from one register. The string table
// of the format (PREFIXCODE, SUFFIXCHAR per code) is kept here rather than in the caller's
// block; SUFFIXCHAR is filled in only when a string leaves the area. The window on the
// stream is the decoder's own: INBUF stays the encoder's.
struct Store {
  alignas(64) std::uint32_t strings[kMaxTable];           // per code, packed as above
  alignas(64) std::uint8_t window[kBufSize + kBufSlack];  // the stream, from INBITPOS on
  alignas(64) std::uint8_t area[kAreaSize];               // the output area
  alignas(64) std::uint16_t PREFIXCODE[kMaxTable + 1];
  alignas(64) std::uint8_t SUFFIXCHAR[kMaxTable];
  bool clean;  // strings[] is as a reset leaves it (DECODE_CYCLES need not clear it)
};
// The block of the descriptor entry points (the main thread's); every other decoding
// state has its thread's own, made by its first decoding (see store_for).
Store main_store;

// This thread's block for every state but `state`, made by its first decoding: a thread
// that never decodes takes none, and thread-local storage stays a pointer.
struct ThreadStore {
  Store* block = nullptr;
  ThreadStore() = default;
  ThreadStore(const ThreadStore&) = delete;
  ThreadStore& operator=(const ThreadStore&) = delete;
  ~ThreadStore() { delete block; }
};
constinit thread_local ThreadStore thread_store;

// `p`, its value hidden from the optimiser: a loop then keeps the block's address in one
// register and reaches every part of it by offsets from there, instead of computing an
// address per part and keeping (or spilling) each of them.
inline Store& opaque(Store* p) {
#if defined(__GNUC__)
  asm("" : "+r"(p));
#endif
  return *p;
}

// The block a decoding on `s` uses.
Store& store_for(const EngineState& s) {
  if (&s == &state) return opaque(&main_store);
  if (thread_store.block == nullptr) {
    thread_store.block = new (std::nothrow) Store;
    if (thread_store.block == nullptr) DISKERROR(s);
    thread_store.block->clean = false;
  }
  return *thread_store.block;
}

inline std::uint32_t pack(std::uint32_t index, std::uint32_t len) {
  return (index << kLenBits) | len;
}
inline bool nowhere(std::uint32_t packed) {
  return (packed & kNowhereBit) != 0;
}

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t tmp[16];
  std::memcpy(tmp, src, 16);
  std::memcpy(dst, tmp, 16);
}

// Copies len bytes from src to dst (src + len <= dst) and up to 15 bytes of whatever
// follows them; the bytes from dst + len on are not part of the output yet.
inline void copy_string(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t len) {
  copy16(dst, src);
  if (len > 16) [[unlikely]] {
    for (std::uint32_t i = 16; i < len; i += 16) copy16(dst + i, src + i);
  }
}

// The decoder's view of the stream through st.window, with the bytes each read really
// delivered counted.
struct Window {
  EngineState& s;
  Store& st;
  std::uint32_t INBITPOS = 0;    // bit of the window where the next code starts
  std::uint32_t valid = 0;       // bytes of the window that reads delivered
  std::uint32_t fast_limit = 0;  // below it a code of any width is whole and needs no slide
  bool ended = false;            // a read delivered less than asked: the input has ended
  std::uint64_t base = 0;        // input byte at window[0], counted from the call's first
  // The code that ended decoding (set where decoding ends, never on the common path).
  std::uint32_t code_at = 0;     // its first bit in the window
  std::uint32_t last_code = 0;   // its value (the bits beyond the input read as 0)
  std::uint32_t last_width = 0;  // the width it was read at
  std::uint32_t last_taken = 0;  // its bits that belong to the stream (see CycleSeen::taken)
  bool starved = false;          // it would have come from beyond the bytes delivered

  // Fences the window at the bytes delivered: those past them read as 0, and fast_limit
  // stops short of them.
  void fence() {
    std::memset(st.window + valid, 0, kBufSize + kBufSlack - valid);
    std::uint32_t bits = valid * 8;
    std::uint32_t whole = bits >= kMaxWidth ? bits - kMaxWidth + 1 : 0;
    fast_limit = std::min(whole, kWindowEnd * 8);
  }

  void fill() {
    valid = static_cast<std::uint32_t>(read_input(st.window, kBufSize, s));
    ended = valid < kBufSize;
    fence();
  }

  // Moves the bytes from `index` on to the front and reads as many as were consumed.
  void slide(std::uint32_t index) {
    std::uint32_t keep = valid > index ? valid - index : 0;
    std::memmove(st.window, st.window + index, keep);
    INBITPOS -= index * 8;
    base += index;
    valid = keep;
    if (!ended) {
      std::size_t want = kBufSize - keep;
      std::size_t got = read_input(st.window + keep, want, s);
      valid += static_cast<std::uint32_t>(got);
      ended = got < want;
    }
    fence();
  }

  // Slides when the code at INBITPOS starts too near the end; false when a code of `width`
  // bits there would come from beyond the bytes delivered.
  bool ready(std::uint32_t width) {
    if (INBITPOS >= fast_limit) [[unlikely]] {
      std::uint32_t index = INBITPOS >> 3;
      if (index >= kWindowEnd) slide(index);
      if (INBITPOS + width > valid * 8) {
        starved = true;
        ended_at(INBITPOS, bits_at(INBITPOS, width), width);
        return false;
      }
    }
    return true;
  }

  // Notes the code that ends decoding: at window bit `at`, `width` bits wide.
  void ended_at(std::uint32_t at, std::uint32_t code, std::uint32_t width) {
    code_at = at;
    last_code = code;
    last_width = width;
    last_taken = width;
  }

  // The `width` bits at bit `pos` (ready must have said yes for them).
  std::uint32_t bits_at(std::uint32_t pos, std::uint32_t width) const {
    return (load32(st.window + (pos >> 3)) >> (pos & 7)) & ((1u << width) - 1);
  }

  // GETCODE: false when the code would come from beyond the bytes delivered.
  bool GETCODE(std::uint32_t width, std::uint32_t& code) {
    if (!ready(width)) return false;
    code = bits_at(INBITPOS, width);
    INBITPOS += width;
    return true;
  }
};

// The output area's moving parts: area indices of the next restored byte and of the first
// byte not yet written, and the previous string (as st.strings packs it).
struct Areas {
  std::uint32_t cur;
  std::uint32_t pending;
  std::uint32_t prev;
};

void write_chunk(EngineState& s, const Store& st, std::uint32_t at, std::uint32_t n) {
  const std::uint8_t* p = st.area + at;
  UPDATECRC(p, n, s);
  write_output(p, n, s);
}

// The next value of `cur` at which drain_area has work.
inline std::uint32_t drain_at(const Areas& a) {
  return std::min(a.pending + kOutPiece + 1, kSlideAt);
}

// Drains the output area: a full piece of kOutPiece bytes leaves once a further byte has
// arrived; the area slides when the next string might not fit, and the previous string
// and every table string move with it. A table string that leaves the area keeps its
// length and gets its last byte as SUFFIXCHAR, so that it can be rebuilt.
[[gnu::noinline]] Areas drain_area(EngineState& s, Store& st, Areas a, std::uint32_t FREECODE) {
  while (a.cur - a.pending > kOutPiece) {
    write_chunk(s, st, a.pending, kOutPiece);
    a.pending += kOutPiece;
  }
  if (a.cur >= kSlideAt) {
    std::uint32_t shift = a.cur - kHistory - kOutStart;
    std::uint32_t limit = pack(kOutStart + shift, 0);
    for (std::uint32_t c = kFirstFree; c < FREECODE; ++c) {
      std::uint32_t packed = st.strings[c];
      if (packed < limit) {
        st.SUFFIXCHAR[c] = st.area[(packed >> kLenBits) + (packed & kLenMask) - 1];
        st.strings[c] = kNowhereBit | (packed & kLenMask);
      } else if (!nowhere(packed)) {
        st.strings[c] = packed - (shift << kLenBits);
      }
    }
    for (std::uint32_t c = 0; c < 256; ++c) st.strings[c] = pack(c, 1);
    std::memmove(st.area + kOutStart, st.area + kOutStart + shift, kHistory);
    a.cur -= shift;
    a.pending -= shift;
    a.prev -= shift << kLenBits;
  }
  return a;
}

// Writes the string of `code` (len bytes, no longer in the area) at dst: back to front
// along the links, until a prefix that is still in the area can be copied whole.
[[gnu::noinline]] void rebuild(const Store& st, std::uint32_t code, std::uint32_t len,
                               std::uint8_t* dst) {
  for (;;) {
    std::uint32_t packed = st.strings[code];
    if (!nowhere(packed)) {  // every byte value is somewhere; the bytes behind len are set
      std::memcpy(dst, st.area + (packed >> kLenBits), len);
      return;
    }
    dst[--len] = st.SUFFIXCHAR[code];
    code = st.PREFIXCODE[code];
  }
}

// The decoder of one call: the window on the stream and the restored output.
struct Decoder {
  EngineState& s;
  Store& block;
  Window in{s, block};
  Areas out{kOutStart, kOutStart, 0};

  // RESETCODES, then the first code of a cycle: a byte value, which adds no entry.
  // Inlined into each caller with rest_of_cycle.
  [[gnu::always_inline]] CycleEnd cycle() {
    std::uint32_t code = 0;
    if (!in.GETCODE(kMinWidth, code)) return CycleEnd::end;
    if (code > 255) {
      in.ended_at(in.INBITPOS - kMinWidth, code, kMinWidth);
      return CycleEnd::end;
    }
    block.area[out.cur] = static_cast<std::uint8_t>(code);
    out.prev = pack(out.cur, 1);
    out.cur += 1;
    out = drain_area(s, block, out, kFirstFree);
    block.PREFIXCODE[kFirstFree] = static_cast<std::uint16_t>(code);
    return rest_of_cycle();
  }

  // The data codes after the first, up to CLEARCODE or the end of the stream. Inlined into
  // each caller (DECODE, DECODE_CYCLES): as a function of its own, the loop's registers
  // come out otherwise, one instruction more per code.
  [[gnu::always_inline]] CycleEnd rest_of_cycle();

  // The stream's first code, CLEARCODE: false (the stream restores nothing) when it is
  // not there.
  bool leading_clear() {
    std::uint32_t code = 0;
    if (!in.GETCODE(kMinWidth, code)) return false;
    if (code == CLEARCODE) return true;
    in.ended_at(in.INBITPOS - kMinWidth, code, kMinWidth);
    return false;
  }

  // Writes the bytes restored and not yet written.
  void flush() {
    if (out.cur > out.pending) write_chunk(s, block, out.pending, out.cur - out.pending);
    out.pending = out.cur;
  }

  // DECODE: cycles up to ENDCODE or a code the stream may not have, then the bytes not
  // yet written.
  void run() {
    in.fill();
    if (leading_clear()) {
      while (cycle() != CycleEnd::end) {
      }
    }
    flush();
  }

  // What the cycle just decoded saw, its output written.
  CycleSeen seen(CycleEnd how, std::uint64_t before) const {
    CycleSeen c;
    c.how = how;
    c.starved = in.starved;
    c.code = in.last_code;
    c.width = in.last_width;
    c.taken = in.last_taken;
    c.code_at = in.base * 8 + in.code_at;
    c.bits_left = in.starved && in.valid * 8 > in.code_at ? in.valid * 8 - in.code_at : 0;
    c.size = s.BYTESOUT - before;
    c.crc = s.CRCVALUE;
    return c;
  }
};

inline CycleEnd Decoder::rest_of_cycle() {
  // The loop keeps its state in locals (byte stores into the area could alias members) and
  // writes it back in one place at its end; INBITPOS is in.INBITPOS meanwhile. `stop` is
  // the first bit position at which the window must slide, the input may end, or the width
  // grows; `outstop` the first output index at which drain_area has work.
  Store& st = opaque(&block);
  std::uint32_t CODEWIDTH = kMinWidth;
  std::uint32_t MAXCODE = 1u << kMinWidth;
  std::uint32_t FREECODE = kFirstFree;
  std::uint32_t mask = MAXCODE - 1;
  std::uint32_t INBITPOS = in.INBITPOS;
  std::uint32_t stop = 0;
  std::uint32_t cur = out.cur;
  std::uint32_t prev = out.prev;
  std::uint32_t outstop = drain_at(out);
  CycleEnd how = CycleEnd::end;
  for (;;) {
    if (INBITPOS >= stop) [[unlikely]] {
      bool full = false;  // only CLEARCODE may follow
      if (FREECODE >= MAXCODE) {
        if (CODEWIDTH < s.LZWTYPE) {
          ++CODEWIDTH;
          MAXCODE <<= 1;
          mask = MAXCODE - 1;
        } else {
          full = true;
        }
      }
      in.INBITPOS = INBITPOS;
      if (!in.ready(CODEWIDTH)) break;
      INBITPOS = in.INBITPOS;
      if (full) {
        const std::uint32_t code = in.bits_at(INBITPOS, CODEWIDTH);
        in.ended_at(INBITPOS, code, CODEWIDTH);
        if (code == CLEARCODE) how = CycleEnd::full;
        INBITPOS += CODEWIDTH;
        break;
      }
      // Near the end of the input, one code at a time.
      stop = INBITPOS < in.fast_limit
                 ? std::min(in.fast_limit, INBITPOS + (MAXCODE - FREECODE) * CODEWIDTH)
                 : INBITPOS + 1;
    }
    std::uint32_t code = (load32(st.window + (INBITPOS >> 3)) >> (INBITPOS & 7)) & mask;
    INBITPOS += CODEWIDTH;

    std::uint8_t* dst = st.area + cur;
    std::uint32_t packed = st.strings[code];  // kNowhere from FREECODE on
    std::uint32_t len;
    if (!nowhere(packed)) [[likely]] {
      len = packed & kLenMask;
      copy_string(dst, st.area + (packed >> kLenBits), len);
    } else if (code == FREECODE) {
      // The string being defined right now: OLDCODE's string and its own first byte.
      std::uint32_t plen = prev & kLenMask;
      const std::uint8_t* src = st.area + (prev >> kLenBits);
      len = plen + 1;
      copy_string(dst, src, plen);
      dst[plen] = src[0];
    } else if (code < FREECODE && code > ENDCODE) {
      len = packed & kLenMask;  // the length survives in a string that left the area
      rebuild(st, code, len, dst);
      st.strings[code] = pack(cur, len);  // a later copy finds it here
    } else {
      in.ended_at(INBITPOS - CODEWIDTH, code, CODEWIDTH);
      // Right after a widening FREECODE is 2^(CODEWIDTH - 1), and the writer put ENDCODE at
      // the width before: its bits below the top one give 257, the top one is not its own.
      const std::uint32_t half = MAXCODE >> 1;
      if (FREECODE == half && (code & (half - 1)) == ENDCODE) in.last_taken = CODEWIDTH - 1;
      if (code == CLEARCODE) how = CycleEnd::clear;  // before the cycle is full
      break;  // ENDCODE, or a code the table does not have yet
    }
    // ADDENTRY: FREECODE = OLDCODE's string + the first byte of this one, which follows
    // OLDCODE's string in the area. Its PREFIXCODE was set by the code before (each code
    // is the PREFIXCODE of the entry the next one adds); SUFFIXCHAR is filled in when the
    // string leaves.
    st.strings[FREECODE] = prev + 1;
    ++FREECODE;
    st.PREFIXCODE[FREECODE] = static_cast<std::uint16_t>(code);
    prev = pack(cur, len);
    cur += len;
    if (cur >= outstop) [[unlikely]] {
      out = drain_area(s, st, Areas{cur, out.pending, prev}, FREECODE);
      cur = out.cur;
      prev = out.prev;
      outstop = drain_at(out);
    }
  }
  in.INBITPOS = INBITPOS;
  out.cur = cur;
  out.prev = prev;
  if (how != CycleEnd::end) std::fill(st.strings + kFirstFree, st.strings + FREECODE, kNowhere);
  return how;
}

// The table as DECODE starts it: every byte value at the front of the area, no string.
void reset_store(Store& st) {
  for (std::uint32_t c = 0; c < 256; ++c) {
    st.area[c] = static_cast<std::uint8_t>(c);
    st.strings[c] = pack(c, 1);
  }
  std::fill(st.strings + CLEARCODE, st.strings + kMaxTable, kNowhere);
}

}  // namespace

void DECODE(EngineState& s) {
  Store& st = store_for(s);
  reset_store(st);
  st.clean = false;
  Decoder d{s, st};
  d.run();
  const CycleSeen end = d.seen(CycleEnd::end, s.BYTESOUT);
  s.stream_bits = stream_end_bit(end);
  s.input_ended = end.starved;
  // Decoding needed bytes that the file has but the caller did not give (decompress_in_memory):
  // what follows would not be the file's.
  if (d.in.starved && s.source != nullptr && !s.source_is_all) DISKERROR(s);
}

void DECODE_CYCLES(EngineState& s, std::uint32_t first_bit, bool leading, std::size_t max,
                   CycleReport& report) {
  Store& st = store_for(s);
  if (!st.clean) reset_store(st);
  st.clean = false;
  Decoder d{s, st};
  d.in.fill();
  d.in.INBITPOS = first_bit;
  if (leading && !d.leading_clear()) {
    report.seen(d.seen(CycleEnd::end, s.BYTESOUT));
    return;
  }
  CycleEnd how = CycleEnd::end;
  for (std::size_t n = 0; n < max; ++n) {
    const std::uint64_t before = s.BYTESOUT;
    s.CRCVALUE = 0;
    how = d.cycle();
    d.flush();
    if (!report.seen(d.seen(how, before)) || how != CycleEnd::full) break;
  }
  st.clean = how != CycleEnd::end;  // a clear leaves no string behind
}

}  // namespace vyko::engine
