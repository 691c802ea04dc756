/*
 * Checks the DOS-style directory search over real host files. A search starts with find_first and
 * goes on with find_next on the same SearchRec until dos_error is no longer 0; the record carries
 * the current hit and the list of names left out. The tests cover which files count as hits, their
 * order, the metadata of a hit, names that differ only in case, and the attribute mask. The last
 * test looks up single paths through NamedFiles and compares each file found with the hit that
 * find_first gives for the same name.
 */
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
  // The record holds the search between calls, so find_next must get the one that find_first
  // filled.
  SearchRec rec;
  std::vector<std::string> names;
  find_first(mask, attr_mask, rec);
  while (dos_error() == 0) {
    names.push_back(rec.name);
    find_next(rec);
  }
  // Reading dos_error does not clear it, so the status that ended the loop can be checked here. A
  // search that broke off for another reason, such as a missing directory, fails at this point.
  EXPECT_EQ(dos_error(), kDosNoMoreFiles) << mask;
  // Copied only after the last find_next, so the caller sees the list of rejected names as it
  // stands at the end of the search.
  if (last) *last = rec;
  return names;
}

TEST_F(DirSearch, RegularFilesWithDosNamesInOrder) {
  for (const char* n : {"b.txt", "A.TXT", "c.Dat", "noext", "Long name.txt", "two.dots.txt",
                        ".profile", "toolongname.txt", "caf\xE9.txt"})
    write(n, n);
  // The directory, the pipe and the dangling link all have valid 8.3 names that match *.TXT, yet
  // they are neither hits nor listed as left out. The link to a regular file is a hit under its
  // own name.
  ASSERT_EQ(::mkdir("dir.txt", 0777), 0);
  ASSERT_EQ(::mkfifo("pipe.txt", 0666), 0);
  ASSERT_EQ(::symlink("b.txt", "link.txt"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangle.txt"), 0);

  using V = std::vector<std::string>;
  // Hits come in the byte order of their upper-case DOS names, not in the order of creation or of
  // the host spelling.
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
  // As a DOS mask, * reaches only NOEXT, yet the names left out are the same as for *.TXT: they
  // are not chosen by the DOS rule that picks the hits.
  all_hits("*", 0x27, &last);
  EXPECT_EQ(last.rejected, left_out);
}

TEST_F(DirSearch, HitCarriesSizeTimeAttributesAndHostName) {
  write("data.bin", std::string(1234, 'z'));
  // The stamp is turned into a host time and must come back unchanged in rec.time. Its second, 10,
  // is even, because a stamp keeps only even seconds.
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
  // The twins are separate files only on a host file system that tells upper and lower case apart.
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
  // 0x22 is archive (0x20) plus hidden (0x02). The mask 0x27 contains the hidden bit, while 0x21
  // does not, so the second search drops this file.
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
  // A drive letter is answered like a missing directory.
  find_first("C:\\*.*", 0x27, rec);
  EXPECT_EQ(dos_error(), kDosPathNotFound);
  // The directory exists but holds no match, so the status is the one that also ends a finished
  // search, not a path error.
  find_first("*.*", 0x27, rec);
  EXPECT_EQ(dos_error(), kDosNoMoreFiles);
  EXPECT_EQ(take_io_result(), 0);  // a search leaves no I/O result
  ASSERT_EQ(::mkdir("Deep", 0777), 0);
  write("Deep/in.txt", "");
  find_first("DEEP\\*.TXT", 0x27, rec);  // the directory resolves like any name
  EXPECT_EQ(dos_error(), 0);
  EXPECT_EQ(rec.name, "IN.TXT");
}

// A file named by its path is what the search of its directory finds for it: the same hit,
// or the same reason to leave it out; and its directory is the one a mask there has.
TEST_F(DirSearch, AFileLookedUpByNameIsTheSearchsHit) {
  ASSERT_EQ(::mkdir("Sub", 0777), 0);
  write("Sub/note.txt", "12345");
  write("Sub/long name.txt", "");
  write("two.dots.txt", "");
  ASSERT_EQ(::symlink("Sub/note.txt", "link.txt"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangle.txt"), 0);
  ASSERT_EQ(::mkfifo("pipe.txt", 0666), 0);

  struct Case {
    const char* path;
    NamedKind kind;
    const char* name;       // the DOS name of a file
    const char* host_name;  // its host spelling
    const char* dir;        // relative to the test's directory
  };
  const Case cases[] = {
      {"Sub/note.txt", NamedKind::file, "NOTE.TXT", "note.txt", "Sub/"},
      {"sub/NOTE.TXT", NamedKind::file, "NOTE.TXT", "note.txt", "Sub/"},  // found in any case
      {"./Sub/../Sub//note.txt", NamedKind::file, "NOTE.TXT", "note.txt", "Sub/"},
      {"Sub\\note.txt", NamedKind::file, "NOTE.TXT", "note.txt", "Sub/"},
      {"link.txt", NamedKind::file, "LINK.TXT", "link.txt", ""},  // the link's own name
      {"Sub/long name.txt", NamedKind::no_dos_name, "", "long name.txt", "Sub/"},
      {"two.dots.txt", NamedKind::no_dos_name, "", "two.dots.txt", ""},
      {"Sub", NamedKind::directory, "", "", ""},
      {"Sub/", NamedKind::directory, "", "", ""},
      {"Sub/..", NamedKind::directory, "", "", ""},
      {".", NamedKind::directory, "", "", ""},
      {"pipe.txt", NamedKind::not_regular, "", "", ""},
      {"dangle.txt", NamedKind::not_found, "", "", ""},
      {"none.txt", NamedKind::not_found, "", "", ""},
      {"Sub/note.txt/x", NamedKind::not_found, "", "", ""},
  };
  // One object serves all the cases, so anything it keeps from one lookup is exposed to the next
  // path.
  NamedFiles look;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const NamedFile f = look.look_up(c.path);
    EXPECT_EQ(f.kind, c.kind);
    // A failed lookup leaves both global statuses at 0; its cause is found only in the returned
    // failure field.
    EXPECT_EQ(take_io_result(), 0);
    EXPECT_EQ(dos_error(), 0);
    if (c.kind == NamedKind::not_found) {
      EXPECT_TRUE(f.failure.result == kDosFileNotFound || f.failure.result == kDosPathNotFound)
          << f.failure.result;
      EXPECT_NE(f.failure.host_errno, 0);
    }
    // The hit and the directory are compared only for regular files, with or without a DOS name.
    if (c.kind != NamedKind::file && c.kind != NamedKind::no_dos_name) continue;
    EXPECT_EQ(f.hit.name, c.name);
    EXPECT_EQ(f.hit.host_name, c.host_name);
    // The directory comes back absolute, in its host spelling and with a closing slash:
    // ./Sub/../Sub//note.txt gives the test directory followed by /Sub/. That slash lets the
    // search below append the DOS name directly.
    EXPECT_EQ(f.dir, cwd_ + "/" + c.dir);
    if (c.kind == NamedKind::no_dos_name) {
      EXPECT_EQ(f.left_out, (LeftOut{c.host_name, LeftOutWhy::not_83_name, ""}));
      continue;
    }
    SearchRec rec;
    find_first(f.dir + c.name, 0x27, rec);
    ASSERT_EQ(dos_error(), 0);
    EXPECT_EQ(f.hit.name, rec.name);
    EXPECT_EQ(f.hit.host_name, rec.host_name);
    EXPECT_EQ(f.hit.size, rec.size);
    EXPECT_EQ(f.hit.time, rec.time);
    EXPECT_EQ(f.hit.attr, rec.attr);
    // Equal device and inode numbers show that both ways reached the same host file, not just one
    // with an equal name and size.
    EXPECT_EQ(f.hit.dev, rec.dev);
    EXPECT_EQ(f.hit.ino, rec.ino);
    set_dos_error(0);
  }
}

}  // namespace
}  // namespace vyko::platform
