// docs/format.md against the code: its worked examples and tables are read out of the
// document and run through the engine, the header coder and the real add command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "engine/crc16.h"
#include "engine/engine.h"
#include "platform/files/file_times.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// ---- the document ----

std::string doc_path() {
  return source_file("docs/format.md");
}

// The document is read once and kept for the life of the process; section lookups share this one
// copy.
const std::string& doc() {
  static const std::string text = read_file(doc_path());
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines under `heading` up to the next heading of the same or a higher level.
std::vector<std::string> section(const std::string& heading) {
  // The position of the first blank equals the number of # signs, so "### Code widths" has level
  // 3. A later "## " line (2) or "### " line (3) ends the section, while "#### " (4) stays inside
  // it.
  const std::size_t level = heading.find(' ');
  std::vector<std::string> out;
  bool inside = false;
  for (const std::string& line : lines_of(doc())) {
    if (inside && line.starts_with("#") && line.find(' ') <= level) break;
    if (inside) out.push_back(line);
    // Tested last, so the heading is not part of its own section and does not end it on the line
    // where it begins.
    if (line == heading) inside = true;
  }
  // A missing heading is recorded as a failure and an empty section returned; ASSERT cannot be
  // used in a function that returns a value.
  EXPECT_TRUE(inside) << "no heading \"" << heading << "\" in " << doc_path();
  return out;
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string unticked(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '`') r += c;
  return r;
}

// The body rows of the first table in the section, cells trimmed.
std::vector<std::vector<std::string>> table(const std::vector<std::string>& sec) {
  // Lines before the table are skipped and the first line after it ends the scan, so prose may
  // stand on both sides. Rows count only once the |--- rule has been passed.
  std::vector<std::vector<std::string>> rows;
  bool seen_rule = false;
  for (const std::string& line : sec) {
    if (!line.starts_with("|")) {
      if (seen_rule) break;
      continue;
    }
    if (line.starts_with("|---")) {
      seen_rule = true;
      continue;
    }
    if (!seen_rule) continue;  // the header row
    std::vector<std::string> cells;
    // Starts behind the leading bar; each further bar closes one cell, so "| 0 | 4 |" gives "0"
    // and "4". A bar inside a cell would split it.
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
      cells.push_back(trim(line.substr(at, bar - at)));
    rows.push_back(cells);
  }
  // Callers loop over the rows, so an empty table would otherwise let their checks pass without
  // running.
  EXPECT_FALSE(rows.empty());
  return rows;
}

// The lines of the first fenced block in the section.
std::vector<std::string> fenced(const std::vector<std::string>& sec) {
  std::vector<std::string> out;
  bool inside = false;
  for (const std::string& line : sec) {
    if (line.starts_with("```")) {
      if (inside) return out;
      inside = true;
    } else if (inside) {
      out.push_back(line);
    }
  }
  ADD_FAILURE() << "no fenced block";
  return out;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// Turns "56 59" into the two characters VY. A word that does not start with a hex number makes
// stoul throw, which fails the test.
std::string hex_bytes(const std::string& s) {
  std::string r;
  for (const std::string& w : words(s)) r += static_cast<char>(std::stoul(w, nullptr, 16));
  return r;
}

std::vector<std::uint32_t> numbers(const std::string& s) {
  std::vector<std::uint32_t> r;
  for (const std::string& w : words(s)) r.push_back(static_cast<std::uint32_t>(std::stoul(w)));
  return r;
}

// The rest of the block line that begins with `key` (the key and the blanks after it taken).
std::string field(const std::vector<std::string>& block, const std::string& key) {
  // The blank after the key keeps "code" from matching a line that begins with "codes". The first
  // matching line wins, and trimming loses its columns.
  for (const std::string& line : block)
    if (line.starts_with(key + " ")) return trim(line.substr(key.size()));
  ADD_FAILURE() << "no line \"" << key << "\"";
  return "";
}

// ---- the code ----

std::uint16_t crc_of(const std::string& s) {
  return crc16_update(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// An unnamed temporary file that vanishes when closed, handed to the engine by descriptor.
struct Tmp {
  std::FILE* f = std::tmpfile();
  ~Tmp() { std::fclose(f); }
  int fd() const { return fileno(f); }
  std::string all() const {
    std::string r;
    char buf[65536];
    // pread takes its own offset, so the whole file is read wherever the engine left the
    // descriptor's position.
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd(), buf, sizeof buf, at);
      if (n <= 0) return r;
      r.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }
};

// In both directions rec.FILESIZE is the size of the output, while rec.FILECRC is the CRC of the
// uncompressed data: the input when compressing, the output when decompressing. The tests below
// rely on this.
struct EngineResult {
  std::string out;
  RETURNREC rec;
};

// Work table shared by all engine runs in this file and not cleared between them here, so two runs
// must not overlap in time.
std::vector<std::uint8_t> g_table(LZWH1 + 16);

EngineResult engine(bool compress, const std::string& input) {
  Tmp in, out;
  // pwrite does not move the descriptor's position, so it still stands at 0 when the engine gets
  // the file.
  EXPECT_EQ(::pwrite(in.fd(), input.data(), input.size(), 0), static_cast<ssize_t>(input.size()));
  EngineResult r;
  const std::uint16_t result =
      compress ? COMPRESSFILE(in.fd(), out.fd(), 0, &r.rec, g_table.data(), LZWBITS)
               : DECOMPRESSFILE(in.fd(), out.fd(), 0, &r.rec, g_table.data(), LZWBITS);
  EXPECT_EQ(result, kEngineOk);
  r.out = out.all();
  return r;
}

// Codes packed least significant bit first, the last byte padded with 0 bits.
std::string pack(const std::vector<std::uint32_t>& codes,
                 const std::vector<std::uint32_t>& widths) {
  std::string r;
  // Counts bits over the whole stream, so a code may straddle bytes and a new byte is added at
  // each multiple of 8. Codes 256 and 97 at 9 bits each fill 18 bits and give 00 C3 00: the top
  // bit of 256 lands in bit 0 of the second byte, with 97 shifted up by one beside it.
  std::size_t bit = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    for (std::uint32_t b = 0; b < widths[i]; ++b, ++bit) {
      if (bit % 8 == 0) r += '\0';
      if ((codes[i] >> b) & 1) r.back() = static_cast<char>(r.back() | (1 << (bit % 8)));
    }
  }
  return r;
}

// The lowest bit of each byte comes first, so "a" (61 hex) becomes 10000110.
std::string bits_of(const std::string& bytes) {  // stream order
  std::string r;
  for (char c : bytes)
    for (int b = 0; b < 8; ++b) r += ((static_cast<unsigned char>(c) >> b) & 1) ? '1' : '0';
  return r;
}

// ---- the stream ----

TEST(FormatDoc, WorkedExampleIsWhatTheEngineWritesAndReads) {
  const std::vector<std::string> block = fenced(section("### Worked example: abab"));
  const std::string input = field(block, "input");
  const std::vector<std::uint32_t> codes = numbers(field(block, "codes"));
  const std::vector<std::uint32_t> widths = numbers(field(block, "widths"));
  const std::string bytes = hex_bytes(field(block, "bytes"));
  ASSERT_EQ(input, "abab");
  // Must stop the test on a mismatch, because pack indexes widths by the position in codes.
  ASSERT_EQ(codes.size(), widths.size());

  // First the document is held against itself, without the engine; then the engine must agree with
  // it in both directions.
  EXPECT_EQ(pack(codes, widths), bytes);
  const EngineResult c = engine(true, input);
  EXPECT_EQ(c.out, bytes);
  EXPECT_EQ(c.rec.FILESIZE, static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(c.rec.FILECRC, crc_of(input));
  const EngineResult d = engine(false, bytes);
  EXPECT_EQ(d.out, input);
  EXPECT_EQ(d.rec.FILECRC, crc_of(input));

  // The drawing: the bits in stream order and the codes under them, in the same columns
  // (the numbering of the columns above them is left to the eye).
  const std::string stream_bits = bits_of(bytes);
  // The drawing depends on columns, so its lines are kept untrimmed here instead of being fetched
  // with field.
  std::map<std::string, std::string> raw;
  for (const std::string& line : block)
    for (const char* key : {"bit value", "code "})
      if (line.starts_with(key)) raw[key] = line;
  const std::string& value_line = raw["bit value"];
  // The column where the bits begin. The code line is cut at the same column, so an index into it
  // is also a bit position in the stream.
  const std::size_t col = value_line.find_first_not_of(' ', std::string("bit value").size());
  EXPECT_EQ(value_line.substr(col), stream_bits);

  const std::string code_line = raw["code "].substr(col);
  std::size_t at = 0;
  // One round more than there are codes: the last bracket pair marks the padding bits.
  for (std::size_t i = 0; i <= codes.size(); ++i) {
    ASSERT_EQ(code_line[at], '<') << "code " << i;
    const std::size_t end = code_line.find('>', at);
    ASSERT_NE(end, std::string::npos);
    // Both brackets count, since each column stands for one bit: <--256--> is nine columns wide, a
    // 9-bit code.
    const std::size_t width = end - at + 1;
    if (i < codes.size()) {
      EXPECT_EQ(width, widths[i]) << "code " << i;
      EXPECT_EQ(std::stoul(code_line.substr(code_line.find_first_of("0123456789", at))), codes[i]);
    } else {  // the padding to the byte boundary
      EXPECT_EQ(at + width, stream_bits.size());
      EXPECT_EQ(stream_bits.substr(at), std::string(width, '0'));
    }
    at = end + 1;
  }

  // Rows of the byte table are told from the block's other lines by having four words, the first a
  // number: byte index, bit range, bits and hex value. Byte 1 must show the range 8-15.
  std::size_t row = 0;
  for (const std::string& line : block) {
    const std::vector<std::string> w = words(line);
    if (w.size() != 4 || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
    SCOPED_TRACE(line);
    ASSERT_LT(row, bytes.size());
    EXPECT_EQ(std::stoul(w[0]), row);
    EXPECT_EQ(w[1], std::to_string(8 * row) + "-" + std::to_string(8 * row + 7));
    // The stream string has the lowest bit first, while the table writes bytes the usual way
    // round, so each group of eight is reversed.
    std::string msb_first = stream_bits.substr(8 * row, 8);
    std::reverse(msb_first.begin(), msb_first.end());
    EXPECT_EQ(w[2], msb_first);
    EXPECT_EQ(hex_bytes(w[3]), bytes.substr(row, 1));
    ++row;
  }
  EXPECT_EQ(row, bytes.size());
}

TEST(FormatDoc, WorkedStreamsTableBothWays) {
  for (const auto& cells : table(section("### Worked streams"))) {
    SCOPED_TRACE(cells[0]);
    ASSERT_EQ(cells.size(), 6u);
    // An empty input cannot be shown as text in a cell, so the table spells it "(0 bytes)".
    const std::string input = cells[0] == "(0 bytes)" ? "" : unticked(cells[0]);
    const std::vector<std::uint32_t> codes = numbers(cells[1]);
    const std::string stream = hex_bytes(cells[2]);
    const auto size = static_cast<std::int32_t>(std::stol(cells[3]));
    const auto crc = static_cast<std::uint16_t>(std::stoul(cells[4], nullptr, 16));
    // The last column may give bytes other than the input, so the expected size and CRC of the
    // decompressed data are taken from it and not from the input.
    const std::string restored = cells[5] == "the input" ? input : hex_bytes(cells[5]);

    // These streams are taken to be short enough that every code is still 9 bits wide.
    EXPECT_EQ(pack(codes, std::vector<std::uint32_t>(codes.size(), 9)), stream);
    const EngineResult c = engine(true, input);
    EXPECT_EQ(c.out, stream);
    EXPECT_EQ(c.rec.FILESIZE, size);
    EXPECT_EQ(c.rec.FILECRC, crc);
    EXPECT_EQ(crc_of(input), crc);
    const EngineResult d = engine(false, stream);
    EXPECT_EQ(d.out, restored);
    EXPECT_EQ(d.rec.FILESIZE, static_cast<std::int32_t>(restored.size()));
    EXPECT_EQ(d.rec.FILECRC, crc_of(restored));
  }
}

// A stream read with nothing but the width table and the rules beside it.
struct Parsed {
  // Stays false on each early return, so a stream that breaks a rule is reported as not ok. When
  // it is true, cycle_sizes has at least one element.
  bool ok = false;
  std::vector<std::uint32_t> cycle_sizes;  // data codes per cycle
};

// Reads CLEARCODE (256) at 9 bits, then data codes whose width w gives by their number in the
// cycle, counted from 1. ENDCODE (257) ends the stream; after full_cycle data codes a 13-bit
// CLEARCODE starts the next cycle. Code values are checked for range but not expanded to text.
Parsed parse_by_the_rules(const std::string& stream,
                          const std::function<unsigned(std::uint32_t)>& w,
                          std::uint32_t full_cycle) {
  std::size_t pos = 0;
  // Bits beyond the end read as 0 but still advance pos, so an overrun shows as pos being greater
  // than the bit count of the stream.
  auto read = [&](unsigned width) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i, ++pos)
      if (pos / 8 < stream.size() &&
          ((static_cast<unsigned char>(stream[pos / 8]) >> (pos % 8)) & 1))
        v |= 1u << i;
    return v;
  };
  Parsed p;
  if (read(9) != 256) return p;
  for (;;) {
    std::uint32_t k = 0;  // data codes of this cycle so far
    for (;;) {
      // A full cycle may be followed only by CLEARCODE or ENDCODE, both 13 bits wide. The next
      // cycle then goes straight to its first data code, without another 9-bit CLEARCODE.
      if (k == full_cycle) {
        const std::uint32_t c = read(13);
        if (c == 256) break;
        if (c != 257) return p;
        p.cycle_sizes.push_back(k);
        // The order matters: the subtraction is unsigned and would wrap if pos had passed the end.
        // What is left must be less than a byte and all zero.
        p.ok = pos <= stream.size() * 8 && (stream.size() * 8 - pos) < 8 &&
               read(static_cast<unsigned>(stream.size() * 8 - pos)) == 0;
        return p;
      }
      if (k > 0) {  // ENDCODE stands at the width of the last data code
        // The next code may be wider than the last, so ENDCODE is tried at the old width and pos
        // is put back if it is not there. If 9 bits last to code 255, a 10-bit data code with 257
        // in its low nine bits would be at least 769, but code 256 can be at most 512, so the try
        // cannot mistake one for the other.
        const std::size_t here = pos;
        if (read(w(k)) == 257) {
          p.cycle_sizes.push_back(k);
          const std::size_t rest = stream.size() * 8 - pos;
          p.ok = pos <= stream.size() * 8 && rest < 8 && read(static_cast<unsigned>(rest)) == 0;
          return p;
        }
        pos = here;
      }
      const std::uint32_t c = read(w(k + 1));
      ++k;
      // The first code of a cycle has nothing before it to refer to, so it must be a plain byte.
      // Code k may then reach 256 + k: the second may already be 258, the entry it completes
      // itself, as in "aaa". The check on pos is needed because zeros read past the end would pass
      // as byte 0.
      const bool fits = k == 1 ? c < 256 : (c < 256 || (c >= 258 && c <= 256 + k));
      if (!fits || pos > stream.size() * 8) return p;
    }
    // Reached only when CLEARCODE has closed a full cycle.
    p.cycle_sizes.push_back(k);
  }
}

TEST(FormatDoc, CodeWidthTableReadsTheEncodersStreams) {
  struct Band {
    std::uint32_t first, last, width;
  };
  std::vector<Band> bands;
  for (const auto& cells : table(section("### Code widths"))) {
    // The first cell is a range of code numbers written first-last; the second is how many codes
    // it covers and the third their width. The bands must follow one another without a gap,
    // starting at code 1 and 9 bits and widening by one bit each.
    const std::size_t dash = cells[0].find('-');
    const Band b{static_cast<std::uint32_t>(std::stoul(cells[0].substr(0, dash))),
                 static_cast<std::uint32_t>(std::stoul(cells[0].substr(dash + 1))),
                 static_cast<std::uint32_t>(std::stoul(cells[2]))};
    EXPECT_EQ(std::stoul(cells[1]), b.last - b.first + 1) << cells[0];
    EXPECT_EQ(b.first, bands.empty() ? 1 : bands.back().last + 1) << cells[0];
    EXPECT_EQ(b.width, bands.empty() ? 9 : bands.back().width + 1) << cells[0];
    bands.push_back(b);
  }
  // Must hold before bands.back() and bands[0] are used; five bands from 9 bits up end at 13.
  ASSERT_EQ(bands.size(), 5u);
  const std::uint32_t full_cycle = bands.back().last;
  // With 13 bits this is 8192 - 257 = 7935, and the last code of a cycle can then be as large as
  // 256 + 7935 = 8191, the largest 13-bit value.
  EXPECT_EQ(full_cycle, (1u << LZWBITS) - 257);
  const auto width_of = [&](std::uint32_t k) -> unsigned {
    for (const Band& b : bands)
      if (k >= b.first && k <= b.last) return b.width;
    // The parser does not get here: it handles a full cycle before asking for the next width.
    return 0;
  };

  std::string noise;
  // A fixed start value gives the same bytes on every run. The top byte of the state is used
  // because the low bits of such a generator repeat after short periods.
  std::uint32_t x = 0x2545F491;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1664525u + 1013904223u;
    noise += static_cast<char>(x >> 24);
  }
  // Several full cycles, each closed by a 13-bit CLEARCODE, then a partial one.
  const Parsed whole = parse_by_the_rules(engine(true, noise).out, width_of, full_cycle);
  ASSERT_TRUE(whole.ok);
  ASSERT_GE(whole.cycle_sizes.size(), 3u);
  // The last cycle is left out, as it may be partial.
  for (std::size_t i = 0; i + 1 < whole.cycle_sizes.size(); ++i)
    EXPECT_EQ(whole.cycle_sizes[i], full_cycle);

  // Inputs whose stream ends right after the last 9-bit code, and around it: ENDCODE is
  // as wide as the code before it.
  bool ended_at_band_end = false;
  // Repeated pairs in the noise make the number of codes differ from the number of bytes, so a
  // range of lengths is tried and the flag proves that one of them did end on the band's last
  // code.
  for (std::size_t n = 240; n < 300; ++n) {
    const Parsed p = parse_by_the_rules(engine(true, noise.substr(0, n)).out, width_of, full_cycle);
    ASSERT_TRUE(p.ok) << n << " bytes";
    ended_at_band_end |= p.cycle_sizes.back() == bands[0].last;
  }
  EXPECT_TRUE(ended_at_band_end);
}

// ---- the header ----

TEST(FormatDoc, HeaderFieldsTableIsWhereEncodeHeaderPutsThem) {
  // Each field set to a value whose little-endian bytes are 1, 2, 3, ... in turn.
  using Set = std::function<void(FILEHEADER&)>;
  // Writes 1, 2, 3, ... into a byte array, the length byte of the string fields included, so a
  // shifted or swapped byte shows.
  const auto fill = [](auto& a) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i + 1);
  };
  const std::map<std::string, Set> setters = {
      {"SIGNATURE",
       [](FILEHEADER& h) {
         h.SIGNATURE = {1, 2, 3, 4};
       }},
      {"RELEASELEVEL", [](FILEHEADER& h) { h.RELEASELEVEL = 1; }},
      {"HEADERTYPE", [](FILEHEADER& h) { h.HEADERTYPE = 1; }},
      {"HEADERSIZE", [](FILEHEADER& h) { h.HEADERSIZE = 0x0201; }},
      {"USERINFO", [](FILEHEADER& h) { h.USERINFO = 0x0201; }},
      {"RESERVED1", [](FILEHEADER& h) { h.RESERVED1 = 0x0201; }},
      {"RESERVED2", [](FILEHEADER& h) { h.RESERVED2 = 0x04030201; }},
      {"RESERVED3", [&](FILEHEADER& h) { fill(h.RESERVED3); }},
      {"COMPRESSTYPE", [](FILEHEADER& h) { h.COMPRESSTYPE = 1; }},
      {"ORIGFILESIZE", [](FILEHEADER& h) { h.ORIGFILESIZE = 0x04030201; }},
      {"COMPFILESIZE", [](FILEHEADER& h) { h.COMPFILESIZE = 0x04030201; }},
      {"FILEATTR", [](FILEHEADER& h) { h.FILEATTR = 0x0201; }},
      {"FILEDATE", [](FILEHEADER& h) { h.FILEDATE = 0x04030201; }},
      {"FILECRC", [](FILEHEADER& h) { h.FILECRC = 0x0201; }},
      {"FILENAME", [&](FILEHEADER& h) { fill(h.FILENAME); }},
      {"PATHNAME", [&](FILEHEADER& h) { fill(h.PATHNAME); }},
  };
  // A string takes one byte more than its characters, for the length in front: string 12 fills 13
  // bytes.
  const std::map<std::string, std::size_t> type_sizes = {
      {"byte", 1},    {"word", 2},       {"long", 4},      {"4 chars", 4},
      {"8 bytes", 8}, {"string 12", 13}, {"string 67", 68}};

  // Where the next field must start: the rows have to cover the header in order, without gaps or
  // overlaps, and end at kHeaderBytes.
  std::size_t next = 0;
  std::size_t seen = 0;
  for (const auto& cells : table(section("### Header fields"))) {
    const std::string name = unticked(cells[2]);
    SCOPED_TRACE(name);
    const std::size_t offset = std::stoul(cells[0]);
    const std::size_t size = std::stoul(cells[1]);
    EXPECT_EQ(offset, next);
    next = offset + size;
    ASSERT_EQ(type_sizes.count(cells[3]), 1u) << cells[3];
    EXPECT_EQ(type_sizes.at(cells[3]), size);
    ASSERT_EQ(setters.count(name), 1u);
    ++seen;

    FILEHEADER h;
    setters.at(name)(h);
    const auto bytes = encode_header(h);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Inside the field byte i must hold its distance from the offset plus 1; everywhere else 0,
      // since a new FILEHEADER has its other fields at zero.
      const std::uint8_t want =
          i >= offset && i < offset + size ? static_cast<std::uint8_t>(i - offset + 1) : 0;
      EXPECT_EQ(bytes[i], want) << "byte " << i;
    }
    EXPECT_EQ(encode_header(decode_header(bytes.data())), bytes);
  }
  EXPECT_EQ(next, kHeaderBytes);
  EXPECT_EQ(seen, setters.size());
}

// The bytes of the hex dump (an offset, then up to 16 bytes a line) in the section.
std::string hex_dump(const std::string& heading) {
  std::string bytes;
  for (const std::string& line : fenced(section(heading))) {
    const std::vector<std::string> w = words(line);
    // The offset at the start of each line must equal the number of bytes collected so far, so a
    // lost or doubled byte in an earlier line is noticed.
    EXPECT_EQ(std::stoul(w.at(0), nullptr, 16), bytes.size()) << line;
    bytes += hex_bytes(line.substr(line.find(' ')));
  }
  return bytes;
}

std::string sample_archive() {
  return hex_dump("### A whole archive of one entry");
}

// The PATHNAME field holds a directory ending in '/', blank-padded.
void expect_pathname_field(const std::string& field_bytes) {
  // A failing ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(field_bytes.size(), kPathnameMaxChars + 1);
  const auto n = static_cast<std::size_t>(static_cast<unsigned char>(field_bytes[0]));
  ASSERT_LE(n, kPathnameMaxChars);
  // The length byte stands at index 0, so the last of n characters is at index n. A length of 0
  // fails here too, as that byte is then 0 and not a slash.
  EXPECT_EQ(field_bytes[n], '/');
  EXPECT_EQ(field_bytes.substr(n + 1), std::string(kPathnameMaxChars - n, ' '));
}

TEST(FormatDoc, SampleArchiveIsWhatTheAddCommandWrites) {
  const std::string sample = sample_archive();
  // decode_header reads a whole header from the pointer, so the size is checked first.
  ASSERT_GE(sample.size(), kHeaderBytes);
  const FILEHEADER h = decode_header(reinterpret_cast<const std::uint8_t*>(sample.data()));
  ASSERT_TRUE(has_valid_signature(h));
  ASSERT_EQ(sample.size(), kHeaderBytes + static_cast<std::size_t>(h.COMPFILESIZE));
  EXPECT_EQ(h.COMPRESSTYPE, COMPRESSED);
  // The file's contents are recovered from the sample itself, then added again below to see
  // whether the program writes the same archive.
  const EngineResult d = engine(false, sample.substr(kHeaderBytes));
  const std::string data = d.out;
  EXPECT_EQ(d.rec.FILECRC, h.FILECRC);
  EXPECT_EQ(data.size(), static_cast<std::size_t>(h.ORIGFILESIZE));
  expect_pathname_field(sample.substr(54, kPathnameMaxChars + 1));

  // The same file, with the same time stamp in UTC, added by the real program.
  TempDir dir;
  const std::string name = field_string(h.FILENAME);
  dir.write(name, data);
  const platform::DateTime t = platform::unpack_time(static_cast<std::uint32_t>(h.FILEDATE));
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // timegm takes the fields as UTC, matching the TZ given to the program; local time would shift
  // the stamp. The seconds come from an unpacked stamp, so packing them again loses nothing.
  const struct timespec times[2] = {{::timegm(&tm), 0}, {::timegm(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
  RunOptions opt;
  opt.cwd = dir.path();
  opt.env = {{"TZ", "UTC"}};
  const RunResult r = run_vyko({"c", name, "demo"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string written = dir.read("DEMO.VY");
  // Sizes must match before the parts are cut out and compared.
  ASSERT_EQ(written.size(), sample.size());
  EXPECT_EQ(written.substr(0, 54), sample.substr(0, 54));  // all but PATHNAME, which differs
  expect_pathname_field(written.substr(54, kPathnameMaxChars + 1));
  EXPECT_EQ(written.substr(kHeaderBytes), sample.substr(kHeaderBytes));
}

TEST(FormatDoc, TimeStampExampleUnpacksAsShown) {
  const std::vector<std::string> block = fenced(section("### Time stamp"));
  const std::string bytes = hex_bytes(field(block, "bytes"));
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(bytes, sample_archive().substr(35, 4));  // the sample entry's FILEDATE
  // The lowest byte comes first: 2B 7A 6F 1A gives 1A6F7A2B.
  std::uint32_t le = 0;
  for (std::size_t i = 0; i < 4; ++i)
    le |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  const auto stamp = static_cast<std::uint32_t>(std::stoul(field(block, "stamp"), nullptr, 16));
  EXPECT_EQ(le, stamp);
  const platform::DateTime t = platform::unpack_time(stamp);
  EXPECT_EQ(platform::pack_time(t), stamp);

  // "WORD  HEX  bit groups  name value ...": the groups are the word's bits from the top.
  const auto check = [](const std::string& line, std::uint32_t word,
                        const std::vector<std::size_t>& group_bits,
                        const std::map<std::string, int>& values) {
    SCOPED_TRACE(line);
    const std::vector<std::string> w = words(line);
    // One hex word, the bit groups, then a name and a value for each entry: 1 + 3 + 6 = 10 words
    // for both lines. The count also keeps the indexing below in range.
    ASSERT_EQ(w.size(), 1 + group_bits.size() + 2 * values.size());
    EXPECT_EQ(std::stoul(w[0], nullptr, 16), word);
    std::string all;
    for (std::size_t i = 0; i < group_bits.size(); ++i) {
      EXPECT_EQ(w[1 + i].size(), group_bits[i]);
      all += w[1 + i];
    }
    // The groups joined together must give the word again, so the split into fields is checked as
    // well as the values.
    EXPECT_EQ(std::stoul(all, nullptr, 2), word);
    for (std::size_t i = 1 + group_bits.size(); i + 1 < w.size(); i += 2)
      EXPECT_EQ(std::stoi(w[i + 1]), values.at(w[i])) << w[i];
  };
  // The date is the high word. 1A6F splits into 0001101 0011 01111, which is 13, 3 and 15: 15
  // March 1993, as years count from 1980.
  check(field(block, "date"), stamp >> 16, {7, 4, 5},
        {{"year", t.year - 1980}, {"month", t.month}, {"day", t.day}});
  // The time is the low word. Five bits cannot hold 59 seconds, so they count in steps of two:
  // 7A2B splits into 15, 17 and 11, which is 15:17:22.
  check(field(block, "time"), stamp & 0xFFFF, {5, 6, 5},
        {{"hour", t.hour}, {"minute", t.minute}, {"half-seconds", t.second / 2}});
}

// ---- the CRC ----

TEST(FormatDoc, CrcParametersGiveTheEnginesCrc) {
  std::map<std::string, std::string> params;
  // The names keep their backticks, which is why the check value is looked up with them below; the
  // values lose theirs.
  for (const auto& cells : table(section("## The CRC"))) params[cells[0]] = unticked(cells[1]);
  const auto hex = [&](const std::string& key) {
    // Takes the first word of the cell, so a remark may follow the number.
    return static_cast<std::uint16_t>(std::stoul(words(params.at(key)).at(0), nullptr, 16));
  };
  EXPECT_EQ(params.at("width"), "16");
  const std::uint16_t poly = hex("polynomial");
  const std::uint16_t init = hex("initial value");
  const std::uint16_t xorout = hex("final xor");
  const std::uint16_t check = hex("check value of `123456789`");
  EXPECT_TRUE(params.at("bit order").starts_with("most significant bit first"));

  // The parameters, bit by bit, most significant first, nothing reflected.
  const auto by_parameters = [&](const std::string& s) {
    std::uint16_t crc = init;
    for (char ch : s) {
      // The byte enters at the top of the register; eight shifts then push it out, and the
      // polynomial is applied whenever the bit leaving at the top was 1.
      crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned char>(ch) << 8));
      for (int b = 0; b < 8; ++b)
        crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ poly : crc << 1);
    }
    return static_cast<std::uint16_t>(crc ^ xorout);
  };
  EXPECT_EQ(by_parameters("123456789"), check);
  EXPECT_EQ(crc_of("123456789"), check);
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>((i * 7919) >> 3);
  // The engine's FILECRC when compressing covers its input, so it can be compared without
  // decompressing.
  EXPECT_EQ(engine(true, data).rec.FILECRC, by_parameters(data));
  // For no input this is the initial value xor the final xor, so the two must be equal in the
  // document.
  EXPECT_EQ(by_parameters(""), 0);
}

// The placeholder's table and example are what an add killed outright leaves where its
// entry goes: the real command, killed at its first write after the placeholder, onto an
// archive of 249 bytes.
TEST(FormatDoc, PlaceholderIsWhatAKilledAddLeaves) {
  const std::string example = hex_dump("### The placeholder");
  ASSERT_EQ(example.size(), kHeaderBytes);
  std::size_t next = 0;
  for (const auto& cells : table(section("### The placeholder"))) {
    const std::size_t offset = std::stoul(cells[0]);
    const std::size_t size = std::stoul(cells[1]);
    EXPECT_EQ(offset, next) << cells[0];
    next = offset + size;
    const std::string bytes = example.substr(offset, size);
    if (cells[2].starts_with("the tag")) {
      // "the tag " is 8 characters long, and the tag follows between backticks, hence size + 2.
      EXPECT_EQ("`" + bytes + "`", cells[2].substr(8, size + 2));
    } else if (cells[2].starts_with("H,")) {
      // 249 is F9 hex, lowest byte first. The explicit length is needed because the literal
      // contains zero bytes.
      EXPECT_EQ(bytes, std::string("\xF9\0\0\0", 4)) << "249";
    } else {
      EXPECT_TRUE(cells[2].starts_with("zero")) << cells[2];
      EXPECT_EQ(bytes, std::string(size, '\0'));
    }
  }
  EXPECT_EQ(next, kHeaderBytes);

  // Two headers of 122 bytes and the five bytes of "hello" make 249, the position the example
  // shows as H.
  const std::string before =
      archive_bytes({stored_entry("A", "hello", 0), stored_entry("B", "", 0)});
  ASSERT_EQ(before.size(), 249u);
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 >> 3);
  // A large file (its placeholder written alone, then the engine's stream), and small ones
  // that helper threads compress ahead (a placeholder and its stream in one write): the add
  // killed at each positioned write in turn leaves, behind its complete entries, the
  // example's bytes with that position as H (or less than a header).
  struct Case {
    // One add to be killed: the files it finds through mask, and the value given to VYKO_THREADS.
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string mask;
    std::string threads;
  };
  const Case cases[] = {
      {"a large file", {{"BIG.BIN", big}}, "BIG.BIN", "0"},
      {"small files made ahead",
       {{"C.TXT", big.substr(0, 5000)}, {"D.TXT", big.substr(9, 5000)}},
       "?.TXT",
       "2"},
  };
  for (const Case& c : cases) {
    int placeholders = 0;
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", killed at pwrite " + std::to_string(n));
      TempDir t;
      t.write("ARC.VY", before);
      for (const auto& [name, data] : c.files) t.write(name, data);
      RunOptions opt;
      opt.cwd = t.path();
      opt.binary = vyko_fault_binary();
      opt.env = {{"VYKO_FAULT", "pwrite:" + std::to_string(n) + ":kill"},
                 {"VYKO_THREADS", c.threads}};
      // Not killed means the add made fewer than n positioned writes, so higher numbers would
      // bring nothing new.
      if (run_vyko({"c", c.mask, "arc"}, opt).term_signal != SIGKILL) break;  // all written
      const std::string left = t.read("ARC.VY");
      // Steps over the complete entries, header plus compressed data, and stops where the
      // signature is missing: at the placeholder or at the end of the file.
      std::size_t h = 0;
      while (left.compare(h, 4, "VYvy") == 0) {
        h +=
            kHeaderBytes +
            static_cast<std::size_t>(
                decode_header(reinterpret_cast<const std::uint8_t*>(left.data()) + h).COMPFILESIZE);
      }
      // The two entries that were there before must still be whole, wherever the add was killed.
      ASSERT_GE(h, before.size());
      // Killed before a full placeholder was in the file, so there is nothing to compare for this
      // n.
      if (left.size() < h + kHeaderBytes) continue;
      std::string want = example;
      // H occupies bytes 20 to 23, lowest byte first. It is the placeholder's own position, so it
      // differs from the example's 249 once new entries stand before it.
      for (std::size_t i = 0; i < 4; ++i) want[20 + i] = static_cast<char>(h >> (8 * i));
      EXPECT_TRUE(left.substr(h, kHeaderBytes) == want);
      ++placeholders;
    }
    EXPECT_GE(placeholders, 1) << c.what;  // which write is whose varies with the helpers
  }
}

}  // namespace
}  // namespace vyko::test
