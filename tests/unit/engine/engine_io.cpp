/*
 * Runs the engine's entry points on unnamed temporary files and gathers result, record, text,
 * output and file positions into an EngineRun. File-to-file calls all go through run(), while the
 * memory and sink variants set up only an input file. Beside this stands an independent model:
 * reference_codes() derives codes and widths from the data, pack() turns such a list into bytes,
 * and code_place() and early_clear_stream() serve to build altered streams. Seeded generators
 * supply the data. Restores and file-to-file runs share one work table, so they must not run
 * concurrently.
 */
#include "unit/engine/engine_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <unordered_map>

#include "platform/text/text_output.h"
#include "support/captured_output.h"

namespace vyko::test {
namespace {

// The FILE only owns the descriptor. Contents go through pwrite and pread, which leave the file
// offset alone, so pos() reports where the engine left it even after get_from() has run.
struct TempFd {
  std::FILE* f = std::tmpfile();
  ~TempFd() {
    if (f) std::fclose(f);
  }
  int fd() const { return fileno(f); }
  // Returns void because ASSERT_EQ can only be used in a void function.
  void put(const std::string& s) const {
    ASSERT_EQ(::pwrite(fd(), s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  std::string get_from(std::int64_t ofst) const {
    std::string r;
    char buf[65536];
    for (off_t at = ofst;;) {
      ssize_t n = ::pread(fd(), buf, sizeof buf, at);
      if (n <= 0) break;
      r.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return r;
  }
  std::int64_t pos() const { return ::lseek(fd(), 0, SEEK_CUR); }
};

// Not cleared between runs, so each call starts with whatever the previous one left in the table.
std::vector<unsigned char> g_table(LZWH1 + 16);

template <typename Entry>
EngineRun run(Entry entry, const std::string& input, std::int32_t ofst, bool seek_output,
              std::int64_t in_start, const std::string& out_before) {
  TempFd in, out;
  in.put(input);
  // With seek_output the offset stays at 0 although the stream belongs at ofst, so the entry has
  // to seek there itself. Otherwise the output is positioned behind out_before and the entry
  // writes on from there.
  if (seek_output) {
    out.put(std::string(static_cast<std::size_t>(ofst), '#'));
  } else {
    out.put(out_before);
    ::lseek(out.fd(), static_cast<off_t>(out_before.size()), SEEK_SET);
  }
  ::lseek(in.fd(), static_cast<off_t>(in_start), SEEK_SET);
  EngineRun r;
  {
    // Capture covers just the engine call, and its text has to be fetched before the scope ends.
    const CapturedOutput text;
    r.result = entry(in.fd(), out.fd(), ofst, &r.rec, g_table.data(), LZWBITS);
    r.bytes_read = last_bytes_read();
    r.text = text.text();
  }
  r.out = out.get_from(seek_output ? ofst : static_cast<std::int64_t>(out_before.size()));
  r.in_pos = in.pos();
  r.out_pos = out.pos();
  return r;
}

}  // namespace

EngineRun compress_bytes(const std::string& data, std::int32_t ofst, std::int64_t in_start) {
  return run(COMPRESSFILE, data, ofst, true, in_start, "");
}

EngineRun compress_bytes_bounded(const std::string& data, std::int64_t max_stream,
                                 CompressOutcome& outcome, std::int32_t ofst,
                                 std::int64_t input_size) {
  // Adapts the bounded call to the six arguments run() passes; the bound, outcome and input size
  // travel in the capture.
  auto entry = [&](int in, int out, std::int32_t at, RETURNREC* rp, void* table,
                   std::uint16_t width) {
    return compress_file_bounded(in, out, at, rp, table, width, max_stream, &outcome, input_size);
  };
  return run(entry, data, ofst, true, 0, "");
}

EngineRun compress_into_memory(const std::string& data, long cap, std::int64_t max_stream,
                               CompressOutcome* outcome) {
  TempFd in;
  in.put(data);
  ::lseek(in.fd(), 0, SEEK_SET);
  // One byte more than the room given, so that a write past it would show.
  const std::size_t room = cap < 0 ? stream_bound(static_cast<std::int64_t>(data.size()))
                                   : static_cast<std::size_t>(cap);
  std::vector<std::uint8_t> buf(room + 1, 0xA5);
  EngineRun r;
  // The call is told room, not buf.size(), so the extra last byte must still be 0xA5 afterwards.
  // With cap 0 the buffer is that guard byte alone.
  r.result = compress_to_memory(in.fd(), buf.data(), room, &r.rec, LZWBITS, max_stream, outcome);
  EXPECT_EQ(buf[room], 0xA5) << "written past the room given";
  if (r.result == kEngineOk) r.out.assign(buf.begin(), buf.begin() + r.rec.FILESIZE);
  r.in_pos = in.pos();
  return r;
}

EngineRun decompress_bytes(const std::string& stream, std::int32_t ofst,
                           const std::string& out_before, bool positioned) {
  return run(positioned ? decompress_file_at : DECOMPRESSFILE,
             std::string(static_cast<std::size_t>(ofst), '#') + stream, ofst, false, 0, out_before);
}

EngineRun restore_to_sink(const std::string& file, const RestoreOptions& options, std::int32_t ofst,
                          std::int64_t fail_put_at) {
  struct Held final : ByteSink {
    std::string bytes;
    std::int64_t fail_at = -1;
    bool put(const std::uint8_t* p, std::size_t n) override {
      // A piece is refused whole, never split: with fail_at 10 and 8 bytes held, 2 more are taken
      // but 3 are refused and the 8 stay. A negative fail_at refuses nothing.
      if (fail_at >= 0 && static_cast<std::int64_t>(bytes.size() + n) > fail_at) return false;
      bytes.append(reinterpret_cast<const char*>(p), n);
      return true;
    }
  } held;
  held.fail_at = fail_put_at;
  TempFd in;
  in.put(file);
  EngineRun r;
  {
    const CapturedOutput text;
    r.result = decompress_to_sink(in.fd(), held, ofst, &r.rec, g_table.data(), LZWBITS, options,
                                  &r.outcome);
    r.bytes_read = last_bytes_read();
    r.text = text.text();
  }
  r.out = held.bytes;
  r.in_pos = in.pos();
  return r;
}

std::string stream_of(const std::string& data) {
  EngineRun r = compress_bytes(data);
  // EXPECT rather than ASSERT, since the function returns a value; after a mismatch the caller
  // still gets the bytes.
  EXPECT_EQ(r.result, kEngineOk);
  EXPECT_EQ(r.rec.FILESIZE, static_cast<std::int32_t>(r.out.size()));
  return r.out;
}

std::vector<std::pair<std::uint32_t, unsigned>> reference_codes(const std::string& data,
                                                                unsigned maxwidth) {
  // A plain dictionary from (code of a string, next byte) to the code of the longer string,
  // with the width rule written out as the format states it.
  std::vector<std::pair<std::uint32_t, unsigned>> codes;
  std::unordered_map<std::uint32_t, std::uint32_t> dict;
  unsigned width = 9;
  // 256 (CLEARCODE) and 257 (ENDCODE) are reserved, so new strings are numbered from 258.
  std::uint32_t next = 258;
  const std::uint32_t limit = 1u << maxwidth;
  codes.push_back({256, 9});
  std::uint32_t w = data.empty() ? 0 : static_cast<unsigned char>(data[0]);
  for (std::size_t i = 1; i < data.size(); ++i) {
    std::uint32_t c = static_cast<unsigned char>(data[i]);
    auto found = dict.find(w << 8 | c);
    if (found != dict.end()) {
      w = found->second;
      continue;
    }
    std::uint32_t n = next;
    // Once n reaches the limit nothing more is entered, but the code for w is still written below.
    if (n < limit) dict[w << 8 | c] = next++;
    codes.push_back({w, width});
    // The test uses the number this code's entry got, after the code is written. The first data
    // code has n = 258, so the 255th has n = 512: it still takes 9 bits and the 256th takes 10. At
    // 13 bits, n = 8192 comes with the 7935th code, and a 13-bit CLEARCODE then restarts the
    // dictionary.
    if (n >= (1u << width)) {
      if (width < maxwidth) {
        ++width;
      } else {
        codes.push_back({256, width});
        dict.clear();
        width = 9;
        next = 258;
      }
    }
    w = c;
  }
  // The last string makes no entry, so the width does not grow after it. If it is the 255th data
  // code of its cycle, ENDCODE is written in 9 bits too.
  codes.push_back({w, width});
  codes.push_back({257, width});
  return codes;
}

std::string reference_stream(const std::string& data) {
  return pack(reference_codes(data, 13));
}

// Counts CLEARCODEs to find the first code of cycle k, then steps n further, so n equal to the
// cycle's data codes gives its closing CLEARCODE. The step is not held to the cycle; a place past
// the list, or a cycle that does not exist, gives the last index.
std::size_t code_place(const CodeList& codes, std::size_t k, std::size_t n) {
  std::size_t cycle = 0;
  for (std::size_t i = 1; i < codes.size(); ++i) {  // codes[0] is the leading CLEARCODE
    if (cycle == k) return std::min(i + n, codes.size() - 1);
    if (codes[i].first == 256) ++cycle;
  }
  return codes.size() - 1;
}

std::string pack(const CodeList& codes) {
  BitWriter bw;
  for (auto [code, width] : codes) bw.put(code, width);
  return bw.bytes();
}

std::string early_clear_stream(const std::string& a, const std::string& b) {
  CodeList codes = reference_codes(a);
  codes.pop_back();  // ENDCODE
  std::size_t in_cycle = 0;
  // Counts back to the previous CLEARCODE, leaving out codes[0]. The width is recomputed from this
  // count because the removed ENDCODE may be a bit narrower: after 255 data codes it had 9 bits,
  // while the CLEARCODE needs 10.
  for (std::size_t i = codes.size(); i-- > 1 && codes[i].first != 256;) ++in_cycle;
  // The reader takes the code after n data codes at the width the n-th made it expect.
  const unsigned width = in_cycle < 255    ? 9
                         : in_cycle < 767  ? 10
                         : in_cycle < 1791 ? 11
                         : in_cycle < 3839 ? 12
                                           : 13;
  codes.push_back({256, width});
  const CodeList rest = reference_codes(b);
  // Skips the leading CLEARCODE of b, as the one just added already opens its first cycle.
  codes.insert(codes.end(), rest.begin() + 1, rest.end());
  return pack(codes);
}

}  // namespace vyko::test

namespace vyko::test {

std::string text_like(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"the ",  "of ",     "and ", "to ",      "in ",
                                "is ",   "that ",   "for ", "archive ", "file ",
                                "data ", "return ", "int ", "const ",   "static ",
                                "void ", "\r\n",    ". ",   "compress", "ion "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % std::size(words)];
  s.resize(n);
  return s;
}

// Each record is 0x48, a byte from 0 to 15, up to five zeros and, for about one in three, a
// further byte. A draw of 0x03000205 gives 48 05 00 00 03.
std::string binary_like(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    std::uint32_t v = static_cast<std::uint32_t>(rng());
    s += static_cast<char>(0x48);
    s += static_cast<char>(v & 0x0F);
    s.append((v >> 8) % 6, '\0');
    if ((v >> 12) % 3 == 0) s += static_cast<char>(v >> 24);
  }
  s.resize(n);
  return s;
}

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Runs are 1 to 3000 bytes of one of four values: zero, 0xFF, space or 'a'. Neighbouring runs may
// draw the same value and merge into a longer one; the last is cut to give exactly n bytes.
std::string runs(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s.append(rng() % 3000 + 1, static_cast<char>("\0\xFF a"[rng() % 4]));
  s.resize(n);
  return s;
}

}  // namespace vyko::test
