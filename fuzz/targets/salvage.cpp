// The long-option commands that read any bytes as an archive: vyko --test, --json,
// --json --test and --salvage, under the code page and locale the input's last byte chooses
// (and its bit 3: --salvage with --keep-damaged). An input that begins with "SV" is a
// recipe: sound entries made by the real coder, then damage done to them; any other input
// is the archive itself. Every command must end with exit code 0 or 1 and leave the archive
// as it was. --json must write a JSON document whose entries are those of the chain walked
// here (offsets, sizes, CRC, the names' stored bytes); --json --test too, each entry with a
// verdict, agreeing with --test (its exit code, its count of sound entries, the words of
// each entry's line). --salvage must create nothing outside its output directory, nothing
// in it but regular files, and only files whose size and CRC are those a header in the
// input states (or, with --keep-damaged, NAME.damaged files); and from a recipe every entry
// the damage left untouched must come back, but one inside the proven data of a header in
// front of it (an entry stored inside another, or bytes that prove a header the damage made).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/command_run.h"
#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "archive/file_header.h"
#include "commands/add/placeholder.h"
#include "engine/crc16.h"
#include "engine/engine.h"

// Its own namespace: every target is built into one test program too.
namespace salvage_target {

using Json = nlohmann::json;
inline constexpr std::int64_t kHeader = static_cast<std::int64_t>(vyko::kHeaderBytes);

std::uint16_t crc_of(const std::string& s, std::size_t from = 0,
                     std::size_t n = std::string::npos) {
  const std::size_t len = std::min(n, s.size() - from);
  return vyko::crc16_update(0, reinterpret_cast<const std::uint8_t*>(s.data() + from), len);
}

vyko::FILEHEADER header_at(const std::string& b, std::size_t at) {
  return vyko::decode_header(reinterpret_cast<const std::uint8_t*>(b.data() + at));
}

// --- the recipe ---------------------------------------------------------------------------

// The recipe's bytes, one field at a time; 0 once they run out.
struct Recipe {
  const std::uint8_t* p;
  std::size_t n;
  std::size_t i = 0;
  std::uint8_t byte() { return i < n ? p[i++] : 0; }
  std::uint32_t u16() {
    const std::uint32_t low = byte();
    return low | static_cast<std::uint32_t>(byte()) << 8;
  }
  std::string bytes(std::size_t len) {
    std::string s;
    while (len-- > 0 && i < n) s += static_cast<char>(p[i++]);
    return s;
  }
};

// One entry the recipe made: where it stands now, what it holds, whether damage reached it.
struct Made {
  std::int64_t at = 0;
  std::int64_t len = 0;  // its header and data
  std::string content;   // the file it restores to
  bool touched = false;
};

// The names entries get: a few alike, so that numbered names are made.
const char* const kNames[] = {"A.TXT",    "B.TXT", "A.TXT",        "README",
                              "DATA.BIN", "X.Y",   "LONGNAME.EXT", "a.txt"};

// The entry of `content` as the add writes it: compressed (when `compress` and the file is
// not empty) or stored.
std::string entry_of(const std::string& name, const std::string& content, bool compress,
                     std::uint32_t stamp) {
  using namespace vyko;
  std::string data = content;
  FILEHEADER h;
  h.SIGNATURE = VALIDSIG;
  h.RELEASELEVEL = PGMRELLVL;
  h.HEADERTYPE = kFileHeaderType;
  h.HEADERSIZE = kHeaderBytes;
  h.COMPRESSTYPE = UNCOMPRESSED;
  if (compress && !content.empty()) {
    const int in = fuzz::scratch_file(0);
    fuzz::put_bytes(in, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    std::vector<std::uint8_t> stream(stream_bound(static_cast<std::int64_t>(content.size())));
    RETURNREC rec;
    if (compress_to_memory(in, stream.data(), stream.size(), &rec, LZWBITS, kNoBound, nullptr) !=
        kEngineOk) {
      fuzz::finding("the recipe's entry could not be compressed");
    }
    data.assign(reinterpret_cast<const char*>(stream.data()),
                static_cast<std::size_t>(rec.FILESIZE));
    h.COMPRESSTYPE = COMPRESSED;
  }
  h.ORIGFILESIZE = static_cast<std::int32_t>(content.size());
  h.COMPFILESIZE = static_cast<std::int32_t>(data.size());
  h.FILEATTR = 0x20;
  h.FILEDATE = static_cast<std::int32_t>(stamp);
  h.FILECRC = crc_of(content);
  set_blank_padded(h.FILENAME, name);
  set_blank_padded(h.PATHNAME, "/FUZZ/");
  const auto bytes = encode_header(h);
  return std::string(bytes.begin(), bytes.end()) + data;
}

// The archive a recipe makes, and its entries.
struct Built {
  std::string bytes;
  std::vector<Made> entries;
};

// Damage reaching [from, to): every entry it overlaps is touched.
void touch(Built& b, std::int64_t from, std::int64_t to) {
  for (Made& e : b.entries) {
    if (from < e.at + e.len && e.at < to) e.touched = true;
  }
}

// `s` put in at `at`: the entries behind move on, one it falls into is touched.
void insert(Built& b, std::int64_t at, const std::string& s) {
  if (s.empty()) return;
  b.bytes.insert(static_cast<std::size_t>(at), s);
  for (Made& e : b.entries) {
    if (e.at >= at) {
      e.at += static_cast<std::int64_t>(s.size());
    } else if (at < e.at + e.len) {
      e.touched = true;
    }
  }
}

// The bytes [at, at + n) taken out.
void erase(Built& b, std::int64_t at, std::int64_t n) {
  touch(b, at, at + n);
  b.bytes.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
  for (Made& e : b.entries) {
    if (e.at >= at + n) e.at -= n;
  }
}

// Sound entries, then the damage: bit flips, garbage put in (with a false signature), a
// stretch taken out, a zeroed block, a cut end, a stored size enlarged (by the next entry
// or any amount), the add's placeholder put in or over a header.
Built build(Recipe r) {
  Built b;
  const int count = 1 + r.byte() % 8;
  for (int k = 0; k < count; ++k) {
    const std::uint8_t how = r.byte();
    std::string content;
    switch (how % 4) {
      case 0:
        content = r.bytes(r.byte());
        break;
      case 1: {  // a run of a short pattern: compresses well, and long enough for wide codes
        const std::string unit = r.bytes(1 + r.byte() % 4);
        const std::size_t len = r.u16() % 6000;
        while (!unit.empty() && content.size() < len) content += unit;
        break;
      }
      case 2: {  // an archive of its own inside the entry
        content = entry_of("IN1.TXT", r.bytes(r.byte() % 40), false, 0);
        content += entry_of("IN2.TXT", r.bytes(r.byte() % 40), (how & 8) != 0, 0);
        break;
      }
      default:
        break;  // empty
    }
    const std::string name = kNames[(how >> 4) % std::size(kNames)];
    const std::uint32_t time = r.u16();
    const std::string e = entry_of(name, content, (how & 4) != 0, r.u16() << 16 | time);
    b.entries.push_back({static_cast<std::int64_t>(b.bytes.size()),
                         static_cast<std::int64_t>(e.size()), content, false});
    b.bytes += e;
  }
  const int ops = r.byte() % 8;
  for (int k = 0; k < ops; ++k) {
    const std::uint8_t op = r.byte();
    const auto size = static_cast<std::int64_t>(b.bytes.size());
    const std::int64_t at = size == 0 ? 0 : r.u16() % size;
    switch (op % 8) {
      case 0:
      case 1:
        if (size > 0) {
          b.bytes[static_cast<std::size_t>(at)] ^= static_cast<char>(r.byte() | 1);
          touch(b, at, at + 1);
        }
        break;
      case 2: {  // garbage, with a false signature in front of it
        const std::int64_t where = r.u16() % (size + 1);
        insert(b, where, ((op & 8) != 0 ? "VYvy" : "") + r.bytes(r.byte() % 64));
        break;
      }
      case 3:
        erase(b, at, std::min<std::int64_t>(1 + r.byte() % 128, size - at));
        break;
      case 4: {
        const std::int64_t n = std::min<std::int64_t>(1 + r.byte() % 256, size - at);
        b.bytes.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(n),
                        static_cast<std::size_t>(n), '\0');
        touch(b, at, at + n);
        break;
      }
      case 5: {  // the end cut off
        const std::int64_t keep = r.u16() % (size + 1);
        erase(b, keep, size - keep);
        break;
      }
      case 6: {  // a stored size enlarged: by the whole next entry, or by any amount
        Made& e = b.entries[r.byte() % b.entries.size()];
        if (e.touched) break;
        vyko::FILEHEADER h = header_at(b.bytes, static_cast<std::size_t>(e.at));
        std::int64_t more = 1 + r.byte() * 3;
        for (const Made& next : b.entries) {
          if (next.at == e.at + e.len && (op & 8) == 0) more = next.len;
        }
        h.COMPFILESIZE = static_cast<std::int32_t>(h.COMPFILESIZE + more);
        if ((op & 16) != 0 && h.COMPRESSTYPE == vyko::UNCOMPRESSED) h.ORIGFILESIZE = h.COMPFILESIZE;
        const auto bytes = vyko::encode_header(h);
        b.bytes.replace(static_cast<std::size_t>(e.at), vyko::kHeaderBytes,
                        std::string(bytes.begin(), bytes.end()));
        e.touched = true;
        break;
      }
      default: {  // the add's placeholder, at an entry's place (before it or over its header)
        const Made& e = b.entries[r.byte() % b.entries.size()];
        const std::int64_t where = e.at <= size ? e.at : size;
        const auto mark = vyko::placeholder_at(where);
        const std::string bytes(mark.begin(), mark.end());
        if ((op & 8) != 0 && where + kHeader <= size) {
          b.bytes.replace(static_cast<std::size_t>(where), vyko::kHeaderBytes, bytes);
          touch(b, where, where + kHeader);
        } else {
          insert(b, where, bytes);
        }
        break;
      }
    }
  }
  // Damage that cut an entry away leaves it touched: only those wholly there are untouched.
  for (Made& e : b.entries) {
    if (e.at + e.len > static_cast<std::int64_t>(b.bytes.size())) e.touched = true;
  }
  return b;
}

// --- running the commands ------------------------------------------------------------------

// The command line run with its standard output caught in `out` and its notices on
// standard error dropped; the exit code.
int run_caught(const std::string& cwd, const std::vector<std::string>& args, std::string& out) {
  const int caught = vyko::fuzz::scratch_file(3);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_out < 0 || saved_err < 0 || null < 0) vyko::fuzz::finding("cannot put output aside");
  ::dup2(caught, 1);
  ::dup2(null, 2);
  ::close(null);
  const int code = vyko::fuzz::run_command(cwd, args, "");
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  out = vyko::fuzz::all_bytes(caught);
  if (code != 0 && code != 1) vyko::fuzz::finding("a command ended with an unexpected exit code");
  return code;
}

// --- what the checks compare with -------------------------------------------------------------

// The upper-case hexadecimal digits of `s`, two per byte.
std::string hex_of(const std::string& s) {
  static const char* const digits = "0123456789ABCDEF";
  std::string hex;
  for (const char c : s) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// True when a whole header with the signature stands at `pos` of `b`.
bool signature_at(const std::string& b, std::int64_t pos) {
  return pos >= 0 && static_cast<std::int64_t>(b.size()) - pos >= kHeader &&
         b.compare(static_cast<std::size_t>(pos), 4, "VYvy") == 0;
}

// Where the tools take a chain to begin: byte 0 when the file begins with the signature;
// else the first offset within its first MiB where a whole header stands that every reader
// passes (header type 1, a known method, sizes not negative and equal when stored, a header
// size of 122, its data within the file and the engine's offsets) and whose step leads
// exactly to the end of the file or to another whole header with the signature; -1: none.
std::int64_t chain_start(const std::string& b) {
  const auto size = static_cast<std::int64_t>(b.size());
  if (size >= 4 && b.compare(0, 4, "VYvy") == 0) return 0;
  for (std::int64_t p = 1; p < (std::int64_t{1} << 20) && p + kHeader <= size; ++p) {
    if (!signature_at(b, p)) continue;
    const vyko::FILEHEADER h = header_at(b, static_cast<std::size_t>(p));
    const bool stored = h.COMPRESSTYPE == vyko::UNCOMPRESSED;
    const std::int64_t next = p + kHeader + h.COMPFILESIZE;
    const bool passes = h.HEADERTYPE == 1 && (stored || h.COMPRESSTYPE == vyko::COMPRESSED) &&
                        h.HEADERSIZE == kHeader && h.ORIGFILESIZE >= 0 && h.COMPFILESIZE >= 0 &&
                        (!stored || h.ORIGFILESIZE == h.COMPFILESIZE) &&
                        p + kHeader <= std::numeric_limits<std::int32_t>::max() && next <= size;
    if (passes && (next == size || signature_at(b, next))) return p;
  }
  return -1;
}

// The headers of the chain as every tool walks it: from where it begins (chain_start),
// each header where the one before it and its stored size lead, until the end of the file,
// a header cut off, one without the signature or a step that leads nowhere.
std::vector<std::pair<std::int64_t, vyko::FILEHEADER>> chain_of(const std::string& b) {
  std::vector<std::pair<std::int64_t, vyko::FILEHEADER>> chain;
  const auto size = static_cast<std::int64_t>(b.size());
  const std::int64_t start = chain_start(b);
  if (start < 0) return chain;
  for (std::int64_t pos = start; size - pos >= kHeader;) {
    const vyko::FILEHEADER h = header_at(b, static_cast<std::size_t>(pos));
    if (h.SIGNATURE != vyko::VALIDSIG) break;
    chain.emplace_back(pos, h);
    const std::int64_t next = pos + kHeader + h.COMPFILESIZE;
    if (next < pos + kHeader || next > std::numeric_limits<std::int32_t>::max()) break;
    pos = next;
  }
  return chain;
}

// The document written for one archive; a finding when it is no JSON.
Json parsed(const std::string& text) {
  try {
    Json doc = Json::parse(text);
    if (!doc.is_array() || doc.size() != 1) vyko::fuzz::finding("--json wrote no list of one");
    return doc[0];
  } catch (const Json::exception&) {
    vyko::fuzz::finding("--json wrote no valid JSON");
  }
}

// The entries of the document are those of the chain.
void entries_are_the_chain(const Json& archive, const std::string& b) {
  const auto chain = chain_of(b);
  const Json& entries = archive.at("entries");
  if (entries.size() != chain.size()) vyko::fuzz::finding("--json has other entries than the walk");
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const auto& [at, h] = chain[k];
    const Json& e = entries[k];
    if (e.at("offset") != at || e.at("size") != h.ORIGFILESIZE ||
        e.at("stored_size") != h.COMPFILESIZE || e.at("header_size") != h.HEADERSIZE ||
        e.at("crc") != hex_of(std::string(1, static_cast<char>(h.FILECRC >> 8)) +
                              std::string(1, static_cast<char>(h.FILECRC & 0xFF))) ||
        e.at("name_bytes") != hex_of(vyko::field_string(h.FILENAME)) ||
        e.at("path_bytes") != hex_of(vyko::field_string(h.PATHNAME))) {
      vyko::fuzz::finding("a --json entry differs from its header");
    }
  }
}

// What --test's last line says of the archive: its entries and the sound ones; nothing for
// an archive it could not read.
std::optional<std::pair<std::size_t, std::size_t>> test_summary(const std::string& out) {
  const std::size_t from = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  const std::string line = out.substr(from == std::string::npos ? 0 : from + 1);
  std::size_t entries = 0, sound = 0;
  if (std::sscanf(line.c_str(), "ARC.VY: %zu entr%*[a-z], %zu sound", &entries, &sound) != 2) {
    return std::nullopt;
  }
  return std::make_pair(entries, sound);
}

// --json --test agrees with --test: the exit code, the archive's soundness, the count of
// entries and of sound ones, and the words of each entry whose name is printed as stored.
void verdicts_agree(const Json& judged, int judged_code, const std::string& b,
                    const std::string& test_out, int test_code) {
  using vyko::fuzz::finding;
  static const std::set<std::string> names = {"ok",
                                              "unknown header type",
                                              "unknown method",
                                              "beyond the offsets",
                                              "negative size",
                                              "sizes differ",
                                              "data past the end",
                                              "size error",
                                              "crc error",
                                              "stream ends early",
                                              "read error",
                                              "odd header size",
                                              "unsafe name"};
  if (judged_code != test_code) finding("--json --test and --test end with other exit codes");
  if (judged.at("sound") != (test_code == 0)) finding("\"sound\" is not --test's verdict");
  const auto chain = chain_of(b);
  const Json& entries = judged.at("entries");
  std::size_t sound = 0;
  for (std::size_t k = 0; k < entries.size() && k < chain.size(); ++k) {
    const std::string test = entries[k].at("test");
    const std::string detail = entries[k].at("detail");
    if (names.count(test) == 0) finding("an entry's verdict has no known name");
    if ((test == "ok") != (detail == "ok")) finding("a verdict's name and words disagree");
    sound += test == "ok" ? 1 : 0;
    const std::string name = vyko::field_string(chain[k].second.FILENAME);
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(),
                                                    [](char c) { return c > ' ' && c < 127; });
    if (plain && test_out.find("ARC.VY: " + name + ": " + detail + "\n") == std::string::npos) {
      finding("--test says other words of an entry than --json --test");
    }
  }
  const auto summary = test_summary(test_out);
  if (!summary) {
    if (!entries.empty()) finding("--test read no archive where --json --test read entries");
    return;
  }
  if (summary->first != entries.size() || summary->second != sound) {
    finding("--test counts other entries or sound ones than --json --test");
  }
}

// The end of the bytes the header at `q` of `b` proves (its data what the header states),
// as --salvage takes them: a stored entry's stated size, a compressed one's stream; 0 when
// it proves nothing (--salvage would not deliver it).
std::int64_t proven_end(const std::string& b, std::int64_t q) {
  using namespace vyko;
  const FILEHEADER h = header_at(b, static_cast<std::size_t>(q));
  const std::int64_t data = q + kHeader;
  const auto size = static_cast<std::int64_t>(b.size());
  if (h.HEADERTYPE != kFileHeaderType || h.HEADERSIZE != kHeaderBytes || h.ORIGFILESIZE < 0 ||
      h.COMPFILESIZE < 0 || data + h.COMPFILESIZE > size) {
    return 0;
  }
  if (h.COMPRESSTYPE == UNCOMPRESSED) {
    const bool whole = h.ORIGFILESIZE == h.COMPFILESIZE &&
                       crc_of(b, static_cast<std::size_t>(data),
                              static_cast<std::size_t>(h.ORIGFILESIZE)) == h.FILECRC;
    return whole ? data + h.COMPFILESIZE : 0;
  }
  if (h.COMPRESSTYPE != COMPRESSED || h.ORIGFILESIZE > (16 << 20)) return 0;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(h.ORIGFILESIZE) + 1);
  RETURNREC rec;
  RestoreOutcome how;
  const bool whole =
      decompress_in_memory(reinterpret_cast<const std::uint8_t*>(b.data()) + data,
                           static_cast<std::size_t>(size - data), true, out.data(),
                           static_cast<std::size_t>(h.ORIGFILESIZE), &rec, &how) == kEngineOk &&
      rec.FILESIZE == h.ORIGFILESIZE && rec.FILECRC == h.FILECRC;
  return whole ? data + static_cast<std::int64_t>((how.stream_bits + 7) / 8) : 0;
}

// Every entry of the recipe that the damage left untouched was delivered (its bytes are one
// of the files in `delivered`), unless a header in front of it proves bytes that reach into
// it (an archive stored inside an entry, a header the damage made whole).
void untouched_come_back(const Built& built, std::multiset<std::string> delivered) {
  std::vector<std::pair<std::int64_t, std::int64_t>> proven;  // (header, end of its bytes)
  const std::string& b = built.bytes;
  for (std::size_t q = b.find("VYvy"); q != std::string::npos && q + vyko::kHeaderBytes <= b.size();
       q = b.find("VYvy", q + 1)) {
    const auto at = static_cast<std::int64_t>(q);
    if (const std::int64_t end = proven_end(b, at); end > 0) proven.emplace_back(at, end);
  }
  std::vector<const Made*> order;
  for (const Made& e : built.entries) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const Made* x, const Made* y) { return x->at < y->at; });
  for (const Made* e : order) {
    if (e->touched) continue;
    const bool inside = std::any_of(proven.begin(), proven.end(), [&](const auto& p) {
      return p.first < e->at && p.second > e->at;
    });
    if (inside) continue;
    const auto it = delivered.find(e->content);
    if (it == delivered.end()) vyko::fuzz::finding("an untouched entry was not recovered");
    delivered.erase(it);
  }
}

}  // namespace salvage_target

int vyko_fuzz_salvage(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  using namespace salvage_target;
  const std::string& dir = fuzz::work_dir();
  const std::string archive = dir + "/ARC.VY";
  const std::string out = dir + "/out";
  const bool recipe = size >= 2 && data[0] == 'S' && data[1] == 'V';
  Built built;
  if (recipe) {
    built = build(Recipe{data + 2, size - 2});
  } else {
    built.bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  const std::string& bytes = built.bytes;
  fuzz::write_whole_file(archive, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         bytes.size());
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  fuzz::choose_code_page_and_locale(choice);
  const bool keep_damaged = (choice & 8) != 0;
  if (::mkdir(out.c_str(), 0700) != 0) fuzz::finding("cannot make the output directory");

  std::string text, listed, judged;
  const int test_code = run_caught(dir, {"--test", "ARC.VY"}, text);
  run_caught(dir, {"--json", "ARC.VY"}, listed);
  entries_are_the_chain(parsed(listed), bytes);
  const int judged_code = run_caught(dir, {"--json", "--test", "ARC.VY"}, judged);
  const Json verdicts = parsed(judged);
  entries_are_the_chain(verdicts, bytes);
  verdicts_agree(verdicts, judged_code, bytes, text, test_code);
  std::vector<std::string> salvage = {"--salvage", "ARC.VY", "--to", "out"};
  if (keep_damaged) salvage.push_back("--keep-damaged");
  std::string report;
  run_caught(dir, salvage, report);

  if (fuzz::dir_names(dir) != std::vector<std::string>{"ARC.VY", "out"}) {
    fuzz::finding("something was created outside the output directory");
  }
  if (fuzz::read_whole_file(archive) != bytes) fuzz::finding("the archive was changed");
  // The size and CRC every header states, wherever the signature stands.
  std::set<std::pair<std::int64_t, std::uint16_t>> stated;
  for (std::size_t at = bytes.find("VYvy"); at != std::string::npos && at + 122 <= bytes.size();
       at = bytes.find("VYvy", at + 1)) {
    const FILEHEADER h = header_at(bytes, at);
    stated.insert({h.ORIGFILESIZE, h.FILECRC});
  }
  std::multiset<std::string> delivered;
  for (const std::string& name : fuzz::dir_names(out)) {
    const std::string path = out + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fuzz::finding("something other than a regular file was delivered");
    }
    ::chmod(path.c_str(), 0600);  // a delivered read-only file must still be read
    const std::string content = fuzz::read_whole_file(path);
    if (keep_damaged && name.find(".damaged") != std::string::npos) continue;
    if (stated.count({static_cast<std::int64_t>(content.size()), crc_of(content)}) == 0) {
      fuzz::finding("a delivered file has a size and CRC that no header states");
    }
    delivered.insert(content);
  }
  if (recipe) untouched_come_back(built, delivered);
  fuzz::remove_tree(out);
  return 0;
}

namespace {
const bool registered_salvage = vyko::fuzz::register_target("salvage", vyko_fuzz_salvage);
}
