// The one verdict on an entry: its header judged before any data is read, then its data
// against the header, each with its words, as a table of cases.
#include "commands/shared/entry/verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/file_header.h"

namespace vyko {
namespace {

// Builds headers and compares the verdicts, and the words made from them, with tables of expected
// results. The header is judged first, from its fields, its offset and the archive's size; that
// verdict then goes into the judgement of the data, together with what was seen while reading it.
// Each case starts from a header with valid fixed fields and the CRC 1A2B, so only the type, the
// sizes and what a test changes afterwards decide the outcome.
FILEHEADER header(std::uint8_t type, std::int32_t orig, std::int32_t comp) {
  FILEHEADER h;
  h.SIGNATURE = VALIDSIG;
  h.RELEASELEVEL = PGMRELLVL;
  h.HEADERTYPE = kFileHeaderType;
  h.HEADERSIZE = kHeaderBytes;
  h.COMPRESSTYPE = type;
  h.ORIGFILESIZE = orig;
  h.COMPFILESIZE = comp;
  h.FILECRC = 0x1A2B;
  set_blank_padded(h.FILENAME, "A.TXT");
  return h;
}

TEST(HeaderVerdict, EachProblemInTheOrderOfTheChecks) {
  struct Case {
    const char* what;
    FILEHEADER h;
    std::int64_t at, size;
    Verdict verdict;
    std::string words;
  };
  // Wrong in two ways at once, so the verdict shows which check comes first.
  FILEHEADER type2 = header(COMPRESSED, 10, 5);
  type2.HEADERTYPE = 2;
  type2.COMPRESSTYPE = 9;  // the header type is checked first
  // The original size of -1 is wrong as well: the method has to be reported before the negative
  // size.
  FILEHEADER method = header(7, -1, 5);
  // An archive size so large that its end never cuts an entry, which leaves the offset limit as
  // the only thing tested.
  const std::int64_t big = INT64_MAX;
  // The offset limit applies to where the data starts: a header at INT32_MAX - 122 puts it at
  // INT32_MAX, still sound, and one byte further is beyond, even for an empty entry. In a 127-byte
  // archive 127 - 122 = 5 data bytes are there, so a stored size of 5 fits and 6 is cut. When the
  // archive ends inside the header, the count of bytes present is 0, not negative.
  const std::vector<Case> cases = {
      {"sound, compressed", header(COMPRESSED, 100, 5), 0, 127, Verdict::sound, "ok"},
      {"sound, stored", header(UNCOMPRESSED, 5, 5), 10, 137, Verdict::sound, "ok"},
      {"sound, empty at the end", header(UNCOMPRESSED, 0, 0), 0, 122, Verdict::sound, "ok"},
      {"header type", type2, 0, 127, Verdict::unknown_header_type, "unknown header type 2"},
      {"method", method, 0, 127, Verdict::unknown_method, "unknown compression type 7"},
      {"last offset the format reaches", header(UNCOMPRESSED, 0, 0), INT32_MAX - 122, big,
       Verdict::sound, "ok"},
      {"beyond the offsets", header(UNCOMPRESSED, 0, 0), INT32_MAX - 121, big,
       Verdict::beyond_offsets, "its data lies beyond the 2 GiB the format can address"},
      {"negative original size", header(COMPRESSED, -5, 5), 0, 127, Verdict::negative_size,
       "a negative size -5"},
      {"negative stored size", header(COMPRESSED, 5, -1), 0, 1000, Verdict::negative_size,
       "a negative size -1"},
      {"stored sizes that differ", header(UNCOMPRESSED, 9, 5), 0, 127, Verdict::sizes_differ,
       "stored, but its sizes differ (9 and 5)"},
      {"cut by the end", header(COMPRESSED, 100, 6), 0, 127, Verdict::cut_by_end,
       "the archive ends inside its data: 5 of its 6 bytes are there"},
      {"cut inside the header", header(COMPRESSED, 100, 6), 10, 100, Verdict::cut_by_end,
       "the archive ends inside its data: 0 of its 6 bytes are there"},
  };
  for (const Case& c : cases) {
    const HeaderVerdict v = check_header(c.h, c.at, c.size);
    EXPECT_EQ(v.verdict, c.verdict) << c.what;
    EXPECT_EQ(verdict_words(v.verdict, c.h, c.at, c.size), c.words) << c.what;
    // Exactly these three verdicts rule out restoring; negative sizes, differing sizes and cut
    // data do not.
    EXPECT_EQ(never_restored(v.verdict), c.verdict == Verdict::unknown_header_type ||
                                             c.verdict == Verdict::unknown_method ||
                                             c.verdict == Verdict::beyond_offsets)
        << c.what;
  }
}

TEST(HeaderVerdict, ANewerReleaseAndAnOddHeaderSizeAreSaidBesideTheVerdict) {
  FILEHEADER h = header(COMPRESSED, 10, 5);
  h.RELEASELEVEL = PGMRELLVL + 1;
  h.HEADERSIZE = 130;
  // The 5 data bytes end at 122 + 5 = 127, the archive's size. Counted from the stated 130 they
  // would run past it, so a sound verdict also shows that the data is located by the fixed header
  // size.
  const HeaderVerdict v = check_header(h, 0, 127);
  EXPECT_EQ(v.verdict, Verdict::sound);
  EXPECT_TRUE(v.newer_release);
  EXPECT_TRUE(v.odd_header_size);
  EXPECT_EQ(odd_header_size_words(h), "header size 130, not 122");
  // With both fields back to normal the two flags must go out again.
  h.RELEASELEVEL = PGMRELLVL;
  h.HEADERSIZE = kHeaderBytes;
  EXPECT_FALSE(check_header(h, 0, 127).newer_release);
  EXPECT_FALSE(check_header(h, 0, 127).odd_header_size);
}

// The seen values are the decoded size, the CRC and, where given, how many stored bytes the stream
// took. A case that leaves the last one out can still be sound.
TEST(DataVerdict, TheHeadersDamageThenTheSizeThenTheCrc) {
  struct Case {
    const char* what;
    FILEHEADER h;
    Verdict header;
    DataSeen seen;
    Verdict verdict;
    std::string words;
  };
  // Several cases are wrong in two ways to pin the order: header damage, size, CRC, then the
  // stream's end. With 400 stored bytes, a stream ending after 150 ends early, while 400 or 900 is
  // accepted. The stored entry with a 3 there stays sound, since that value counts for compressed
  // data only.
  const std::vector<Case> cases = {
      {"sound", header(COMPRESSED, 10, 5), Verdict::sound, {10, 0x1A2B}, Verdict::sound, "ok"},
      {"stored with a wrong CRC",
       header(UNCOMPRESSED, 5, 5),
       Verdict::sound,
       {5, 0x0000},
       Verdict::crc_error,
       "CRC error (0000, the header says 1A2B)"},
      {"decoded to more than it says",
       header(COMPRESSED, 10, 5),
       Verdict::sound,
       {200000000, 0x1A2B},
       Verdict::size_error,
       "size error (200000000 bytes, the header says 10)"},
      {"the size before the CRC",
       header(COMPRESSED, 10, 5),
       Verdict::sound,
       {3, 0},
       Verdict::size_error,
       "size error (3 bytes, the header says 10)"},
      {"the header's damage first",
       header(COMPRESSED, -5, 5),
       Verdict::negative_size,
       {0, 0x1A2B},
       Verdict::negative_size,
       "a negative size -5"},
      {"a stream that ends before its stored size",
       header(COMPRESSED, 10, 400),
       Verdict::sound,
       {10, 0x1A2B, 150},
       Verdict::stream_ends_early,
       "its stream ends after 150 of its 400 stored bytes (the rest may hold other entries: "
       "vyko --salvage searches it)"},
      {"a stream as long as its stored size",
       header(COMPRESSED, 10, 400),
       Verdict::sound,
       {10, 0x1A2B, 400},
       Verdict::sound,
       "ok"},
      {"a stream that ran on into the end of the file",
       header(COMPRESSED, 10, 400),
       Verdict::sound,
       {10, 0x1A2B, 900},
       Verdict::sound,
       "ok"},
      {"the size and the CRC before where the stream ended",
       header(COMPRESSED, 10, 400),
       Verdict::sound,
       {10, 0x0000, 150},
       Verdict::crc_error,
       "CRC error (0000, the header says 1A2B)"},
      {"a stored entry has no stream",
       header(UNCOMPRESSED, 10, 10),
       Verdict::sound,
       {10, 0x1A2B, 3},
       Verdict::sound,
       "ok"},
  };
  for (const Case& c : cases) {
    const Verdict v = data_verdict(c.h, c.header, c.seen);
    EXPECT_EQ(v, c.verdict) << c.what;
    // The offset 0 and size 1000 are the same for all cases, as the words expected here draw only
    // on the header and on what was seen.
    EXPECT_EQ(verdict_words(v, c.h, 0, 1000, c.seen), c.words) << c.what;
  }
}

// Every verdict has a short name of its own (what --json --test says), and only sound data
// and a stream that ends early are whole bytes.
TEST(DataVerdict, ShortNamesAndWholeBytes) {
  std::set<std::string_view> names;
  // Relies on unsafe_name being the last verdict and on values that run from 0 without gaps. A
  // verdict added behind it would go unchecked until this bound and the count below are moved.
  for (int v = 0; v <= static_cast<int>(Verdict::unsafe_name); ++v) {
    const auto verdict = static_cast<Verdict>(v);
    EXPECT_FALSE(verdict_name(verdict).empty()) << v;
    names.insert(verdict_name(verdict));
    EXPECT_EQ(data_whole(verdict),
              verdict == Verdict::sound || verdict == Verdict::stream_ends_early)
        << v;
  }
  // A set drops duplicates, so two verdicts sharing a name would make the count fall short.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(Verdict::unsafe_name) + 1);
  // Exact spellings are pinned because they appear in the JSON output; the name for cut_by_end
  // cannot be guessed from its identifier.
  EXPECT_EQ(verdict_name(Verdict::sound), "ok");
  EXPECT_EQ(verdict_name(Verdict::crc_error), "crc error");
  EXPECT_EQ(verdict_name(Verdict::cut_by_end), "data past the end");
}

}  // namespace
}  // namespace vyko
