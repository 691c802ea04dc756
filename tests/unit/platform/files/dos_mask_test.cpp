#include "platform/files/dos_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace vyko::platform {
namespace {

struct MaskCase {
  const char* mask;
  const char* name;
  bool match;
};

TEST(DosMask, MatchesAsDosDoes) {
  const MaskCase cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "README.TXT", false},  // '*' alone: names without an extension only
      {"*.TXT", "A.TXT", true},
      {"*.TXT", "A.TX", false},
      {"*.T", "A.TXT", false},
      {"*.T*", "A.TXT", true},
      {"A?.TXT", "A.TXT", true},  // '?' matches the padding
      {"A?.TXT", "AB.TXT", true},
      {"A?.TXT", "ABC.TXT", false},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"????????.???", "ABCDEFGH.XYZ", true},
      {"A*CD.TXT", "AXYZ.TXT", true},  // DOS ignores what follows '*' in its part
      {"A*CD.TXT", "BCD.TXT", false},
      {"*.tXt", "readme.TXT", true},  // both sides case-insensitive
      {"readme.txt", "README.TXT", true},
      {"README", "README.TXT", false},
      {"README.", "README", true},
      {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},  // the mask is cut to 8.3 too
      {"*.*", "LONGFILENAME.TXT", false},           // no 8.3 name, no match
      {"*.*", ".HIDDEN", false},
      {"", "A", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_mask_match(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

TEST(DosMask, Valid83Names) {
  const std::pair<const char*, bool> cases[] = {
      {"A", true},          {"ABCDEFGH.XYZ", true},  {"a.b", true},
      {"A_B-C!.$$$", true}, {"ABCDEFGHI", false},    {"A.XYZW", false},
      {"A.B.C", false},     {".PROFILE", false},     {"A.", false},
      {"", false},          {"A B.TXT", false},      {"A+B.TXT", false},
      {"A[1].TXT", false},  {"A\tB", false},         {"A\x7f", false},
      {"..", false},        {"\x82T\x82.TXT", true},  // bytes of a code page (E-acute in 437)
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(is_dos_83_name(name), ok) << name;
}

TEST(DosMask, ShellPattern) {
  const MaskCase cases[] = {
      {"*.txt", "Long Name.TXT", true},
      {"*", "a.b.c", true},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"*.*", "noext", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false},
      {"", "", true},
      {"readme", "readme.txt", false},
      {"*", ".profile", false},
      {"?profile", ".profile", false},
      {".p*", ".profile", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell_pattern_match(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

// The tools' masks over stored names of any bytes: the DOS comparison of padded fields,
// carried to parts of any length.
TEST(DosMask, StoredNameOfAnyBytes) {
  const std::string nul("NUL\0.TXT", 8);
  const MaskCase cases[] = {
      {"*.*", "NEW\nLINE.TXT", true},  // the names `*.*` once left out
      {"*.*", "\x1b[31mX.TXT", true},
      {"*.*", "QUOTE\".TXT", true},
      {"*.*", "BLANKS.TXT  ", true},
      {"*.*", "TAB\tX", true},
      {"*.*", "LONGFILENAME", true},
      {"*.*", "A.B.C", true},
      {"*.*", "", true},
      {"*", "LONGFILENAME", true},  // no dot: no extension, at any length
      {"*", "A.TXT", false},
      {"*", "A.   ", true},             // only blanks after the dot
      {"*.TXT", "BLANKS.TXT  ", true},  // trailing blanks are the padding
      {"BLANKS.TXT", "BLANKS.TXT  ", true},
      {"*.TXT", "A.TXTX", false},
      {"ABCDEFGHIJ", "ABCDEFGHIJ", true},  // a long part compared over its own length
      {"ABCDEFGHIJ", "ABCDEFGHXY", false},
      {"ABCDEFGH*", "ABCDEFGHIJ", true},
      {"ABCDEFGH", "ABCDEFGHIJ", false},
      {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},  // a valid name: the mask cut as DOS cuts
      {"?.*", "A B.TXT", false},
      {"A?B.*", "A B.TXT", true},
      {"a.b.c", "A.B.C", true},
      {"*.B.*", "A.B.C", true},  // each split at its first dot: "B.*" against "B.C"
      {"*.C", "A.B.C", false},
      {"new?line.txt", "NEW\nLINE.TXT", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored_name_match(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
  }
  EXPECT_TRUE(stored_name_match("*.*", nul));
  EXPECT_TRUE(stored_name_match("NUL?.TXT", nul));
  EXPECT_FALSE(stored_name_match("NUL.TXT", nul));
}

// The notice's reading of a host name that has no DOS name: a shell pattern, or the DOS way
// on the name split at its last dot, with parts of any length.
TEST(DosMask, HostNameReachedByAMask) {
  const MaskCase cases[] = {
      {"*.*", "copyright", true},  // no dot: the DOS way reaches it, the shell does not
      {"*.*", "apt-cdrom", true},
      {"*.*", ".profile", true},  // a leading dot: an empty name part
      {"*.*", "notes.backup.txt", true},
      {"*", "copyright", true},
      {"*", "a.b.c", true},  // the shell's reading
      {"*", ".profile", false},
      {"*.txt", "notes.backup.TXT", true},
      {"*.txt", "readme", false},
      {"*.txt", "page.html", false},
      {"*.htm", "index.html", false},  // the extension compared whole
      {"*.html", "index.html", true},
      {"a?c.*", "ABC.tar.gz", true},    // the shell's reading
      {"a?c.*", "aéc.markdown", true},  // '?' is one character, not one byte
      {"a?c.*", "abcd.markdown", false},
      {"a?.*", "a.markdown", true},           // '?' matches the padding past the name's end
      {"a*z.*", "apple pie.markdown", true},  // as DOS: '*' takes the rest of its part
      {"longname*.*", "longname-of-mine", true},
      {"copyright", "COPYRIGHT", true},
      {"copyright", "copyright.old", false},
      {"?", "é", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_name_match(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

}  // namespace
}  // namespace vyko::platform
