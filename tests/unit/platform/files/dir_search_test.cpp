#include "platform/files/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "platform/files/attributes.h"
#include "platform/files/file_times.h"
#include "unit/platform/platform_fixture.h"

namespace vyko::platform {
namespace {

using DirSearch = PlatformTest;

// Every hit of one search, in order.
std::vector<std::string> all_hits(const std::string& mask, std::uint8_t attr_mask = 0x27,
                                  SearchRec* last = nullptr) {
  SearchRec rec;
  std::vector<std::string> names;
  find_first(mask, attr_mask, rec);
  while (dos_error() == 0) {
    names.push_back(rec.name);
    find_next(rec);
  }
  EXPECT_EQ(dos_error(), kDosNoMoreFiles) << mask;
  if (last) *last = rec;
  return names;
}

TEST_F(DirSearch, RegularFilesWithDosNamesInOrder) {
  for (const char* n : {"b.txt", "A.TXT", "c.Dat", "noext", "Long name.txt", "two.dots.txt",
                        ".profile", "toolongname.txt", "caf\xE9.txt"})
    write(n, n);
  ASSERT_EQ(::mkdir("dir.txt", 0777), 0);
  ASSERT_EQ(::mkfifo("pipe.txt", 0666), 0);
  ASSERT_EQ(::symlink("b.txt", "link.txt"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangle.txt"), 0);

  using V = std::vector<std::string>;
  EXPECT_EQ(all_hits("*.*"), (V{"A.TXT", "B.TXT", "C.DAT", "LINK.TXT", "NOEXT"}));
  EXPECT_EQ(all_hits("*"), (V{"NOEXT"}));
  EXPECT_EQ(all_hits("*.txt"), (V{"A.TXT", "B.TXT", "LINK.TXT"}));
  EXPECT_EQ(all_hits("?.TXT"), (V{"A.TXT", "B.TXT"}));
  EXPECT_EQ(all_hits("c.dat"), (V{"C.DAT"}));
  EXPECT_EQ(all_hits(path("B*.*")), (V{"B.TXT"}));

  // Left out, each with its reason ("caf\xE9.txt" is Latin-1, no UTF-8).
  const std::vector<LeftOut> left_out = {{"Long name.txt", LeftOutWhy::not_83_name, ""},
                                         {"caf\xE9.txt", LeftOutWhy::not_utf8, ""},
                                         {"toolongname.txt", LeftOutWhy::not_83_name, ""},
                                         {"two.dots.txt", LeftOutWhy::not_83_name, ""}};
  SearchRec last;
  all_hits("*.TXT", 0x27, &last);
  EXPECT_EQ(last.rejected, left_out);
  all_hits("*", 0x27, &last);
  EXPECT_EQ(last.rejected, left_out);
}

TEST_F(DirSearch, HitCarriesSizeTimeAttributesAndHostName) {
  write("data.bin", std::string(1234, 'z'));
  const std::time_t when = host_time_of_stamp(pack_time({2010, 5, 6, 7, 8, 10}));
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "data.bin", times, 0), 0);
  ASSERT_EQ(::chmod("data.bin", 0444), 0);
  SearchRec rec;
  find_first("DATA.*", 0x27, rec);
  ASSERT_EQ(dos_error(), 0);
  EXPECT_EQ(rec.name, "DATA.BIN");
  EXPECT_EQ(rec.host_name, "data.bin");
  EXPECT_EQ(rec.size, 1234);
  EXPECT_EQ(rec.time, pack_time({2010, 5, 6, 7, 8, 10}));
  EXPECT_EQ(rec.attr, kAttrArchive | kAttrReadOnly);
}

TEST_F(DirSearch, CaseTwinsGiveOneHitTheOneAnOpenFinds) {
  write("readme.txt", "1");
  write("Readme.txt", "2");
  write("other.txt", "3");
  write("OTHER.TXT", "4");
  SearchRec rec;
  find_first("*.TXT", 0x27, rec);
  ASSERT_EQ(dos_error(), 0);
  EXPECT_EQ(rec.name, "OTHER.TXT");
  EXPECT_EQ(rec.host_name, "OTHER.TXT");  // the exact spelling wins
  find_next(rec);
  EXPECT_EQ(rec.name, "README.TXT");
  EXPECT_EQ(rec.host_name, "Readme.txt");  // else the first in byte order
  find_next(rec);
  EXPECT_EQ(dos_error(), kDosNoMoreFiles);
  // Each twin left out names the hit that has its DOS name.
  EXPECT_EQ(rec.rejected,
            (std::vector<LeftOut>{{"other.txt", LeftOutWhy::same_dos_name, "OTHER.TXT"},
                                  {"readme.txt", LeftOutWhy::same_dos_name, "Readme.txt"}}));
}

TEST_F(DirSearch, HiddenAndSystemOnlyWhenTheMaskAllowsThem) {
  write("plain.txt", "");
  write("hidden.txt", "");
  if (::setxattr("hidden.txt", "user.DOSATTRIB", "0x22", 4, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  using V = std::vector<std::string>;
  EXPECT_EQ(all_hits("*.TXT", 0x27), (V{"HIDDEN.TXT", "PLAIN.TXT"}));
  EXPECT_EQ(all_hits("*.TXT", 0x21), (V{"PLAIN.TXT"}));
}

TEST_F(DirSearch, StatusForMissingDirectoriesAndNoMatch) {
  SearchRec rec;
  find_first("nodir/*.*", 0x27, rec);
  EXPECT_EQ(dos_error(), kDosPathNotFound);
  find_first("C:\\*.*", 0x27, rec);
  EXPECT_EQ(dos_error(), kDosPathNotFound);
  find_first("*.*", 0x27, rec);
  EXPECT_EQ(dos_error(), kDosNoMoreFiles);
  EXPECT_EQ(take_io_result(), 0);  // a search leaves no I/O result
  ASSERT_EQ(::mkdir("Deep", 0777), 0);
  write("Deep/in.txt", "");
  find_first("DEEP\\*.TXT", 0x27, rec);  // the directory resolves like any name
  EXPECT_EQ(dos_error(), 0);
  EXPECT_EQ(rec.name, "IN.TXT");
}

}  // namespace
}  // namespace vyko::platform
