#include "platform/files/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/text/text_output.h"
#include "support/duplicate_file.h"
#include "unit/platform/platform_fixture.h"

namespace vyko::platform {
namespace {

using Files = PlatformTest;

// The lowest free descriptor number: a descriptor still open takes it.
int lowest_free_descriptor() {
  const int fd = ::dup(2);
  if (fd >= 0) ::close(fd);
  return fd;
}

std::string read_all(FileVar& f) {
  std::string data(64, '\0');
  std::size_t got = 0;
  block_read(f, data.data(), data.size(), &got);
  data.resize(got);
  return data;
}

// Console text is sent before a file operation, so that it is on the screen first; while a
// HeldLine lives it waits for the end of its line (or a notice, or the end of the program).
TEST_F(Files, ConsoleTextGoesOutBeforeFileOperationsUnlessItsLineIsHeld) {
  char name[] = "/tmp/vyko-held-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  const auto sent = [fd] {
    std::string all(256, '\0');
    const ssize_t n = ::pread(fd, all.data(), all.size(), 0);
    all.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return all;
  };
  set_output_fd(fd);
  write("data", "0123");
  FileVar f;
  assign_file(f, path("data"));
  write_text("one,");
  open_existing(f, kFileModeRead);
  EXPECT_EQ(sent(), "one,");
  {
    const HeldLine held;
    write_text(" two,");
    EXPECT_EQ(read_all(f), "0123");
    (void)file_size(f);
    EXPECT_EQ(sent(), "one,");
    end_line();
    EXPECT_EQ(sent(), "one, two,\r\n");
    write_text("three,");
  }
  close_file(f);
  EXPECT_EQ(sent(), "one, two,\r\nthree,");
  EXPECT_EQ(take_io_result(), 0);
  set_output_fd(-1);
  ::close(fd);
}

TEST_F(Files, ShortTransfersOfAFixedSizeAndClosedFiles) {
  write("four", "VYvy");
  FileVar f;
  assign_file(f, "four");
  char buf[8];
  block_read(f, buf, 4);
  EXPECT_EQ(take_io_result(), kIoFileNotOpen);
  open_existing(f);
  ASSERT_EQ(take_io_result(), 0);
  block_read(f, buf, 5);
  EXPECT_EQ(take_io_result(), kIoShortRead);
  seek_file(f, 0);
  std::size_t got = 99;
  block_read(f, buf, 8, &got);  // with a count, a short read is no error
  EXPECT_EQ(take_io_result(), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_TRUE(at_eof(f));
  close_file(f);
  EXPECT_EQ(take_io_result(), 0);
  EXPECT_EQ(file_handle(f), -1);
  close_file(f);
  EXPECT_EQ(take_io_result(), kIoFileNotOpen);
  EXPECT_EQ(file_size(f), 0);
  EXPECT_EQ(take_io_result(), kIoFileNotOpen);

  open_existing(f, kFileModeRead);
  block_write(f, "x", 1);  // a read-only descriptor refuses the write
  EXPECT_NE(take_io_result(), 0);
  close_file(f);
  EXPECT_EQ(read("four"), "VYvy");
}

TEST_F(Files, FirstFailureSticksAndLaterOperationsDoNothing) {
  FileVar missing, out;
  assign_file(missing, "nothere");
  assign_file(out, "out");
  open_existing(missing);
  create_file(out);  // ignored while the failure is pending
  EXPECT_FALSE(dir_.exists("out"));
  EXPECT_TRUE(io_result_pending());
  EXPECT_EQ(take_io_result(), kDosFileNotFound);
  EXPECT_FALSE(io_result_pending());

  create_file(out);
  ASSERT_EQ(take_io_result(), 0);
  block_write(out, "abc", 3);
  seek_file(out, -1);
  block_write(out, "def", 3);  // not done: the seek failure is pending
  const std::uint16_t first = take_io_result();
  EXPECT_NE(first, 0);
  EXPECT_EQ(file_size(out), 3);
  seek_file(out, 1);
  truncate_here(out);
  EXPECT_EQ(file_pos(out), 1);
  close_file(out);
  EXPECT_EQ(take_io_result(), 0);
  EXPECT_EQ(read("out"), "a");
}

TEST_F(Files, NamesResolveCaseInsensitivelyAndCreationKeepsTheSpelling) {
  ASSERT_EQ(::mkdir("Sub", 0777), 0);
  write("Sub/readme.txt", "old");
  write("Sub/Readme.txt", "other");  // also matches; "Readme" < "readme" in byte order
  write("Sub/notes.txt", "n");
  EXPECT_EQ(resolve_existing("SUB/README.TXT"), "Sub/Readme.txt");
  EXPECT_EQ(resolve_existing("sub/notes.TXT"), "Sub/notes.txt");
  EXPECT_EQ(resolve_existing("sub/NEW.TXT"), "Sub/NEW.TXT");
  EXPECT_EQ(resolve_existing("none/x"), "none/x");
  EXPECT_EQ(resolve_existing(path("SUB\\NOTES.TXT")), path("Sub/notes.txt"));

  FileVar f;
  assign_file(f, "SUB/NOTES.TXT");
  create_file(f);  // empties notes.txt rather than making a second file
  block_write(f, "new", 3);
  close_file(f);
  ASSERT_EQ(take_io_result(), 0);
  EXPECT_EQ(read("Sub/notes.txt"), "new");
  EXPECT_FALSE(dir_.exists("Sub/NOTES.TXT"));

  assign_file(f, "sub/Fresh.Txt");
  create_file(f);
  close_file(f);
  ASSERT_EQ(take_io_result(), 0);
  EXPECT_TRUE(dir_.exists("Sub/Fresh.Txt"));
  EXPECT_TRUE(same_file("SUB/FRESH.TXT", path("Sub/Fresh.Txt")));
  EXPECT_FALSE(same_file("SUB/FRESH.TXT", "sub/notes.txt"));
  EXPECT_TRUE(remove_file("SUB/FRESH.TXT"));
  EXPECT_FALSE(dir_.exists("Sub/Fresh.Txt"));
  EXPECT_FALSE(remove_file("SUB/FRESH.TXT"));
}

TEST_F(Files, ResolutionSeesNamesMadeAfterAnEarlierLookup) {
  ASSERT_EQ(::mkdir("old", 0777), 0);
  write("old/first.txt", "1");
  // A directory unchanged for long: its listing may be remembered between lookups.
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "old", past, 0), 0);
  EXPECT_EQ(resolve_existing("OLD/FIRST.TXT"), "old/first.txt");
  write("old/second.txt", "2");  // made behind the platform's back
  EXPECT_EQ(resolve_existing("OLD/SECOND.TXT"), "old/second.txt");
  ASSERT_EQ(::unlink("old/first.txt"), 0);
  EXPECT_EQ(resolve_existing("OLD/FIRST.TXT"), "old/FIRST.TXT");
  // A create of this program's own takes the directory's new times at the next lookup; a
  // name made behind its back once a tick of the clock has passed is seen all the same.
  FileVar f;
  ASSERT_TRUE(create_if_free(f, "old/third.txt"));
  close_file(f);
  ASSERT_EQ(take_io_result(), 0);
  ::usleep(50000);
  write("old/fourth.txt", "4");
  EXPECT_EQ(resolve_existing("OLD/FOURTH.TXT"), "old/fourth.txt");
  EXPECT_EQ(resolve_existing("OLD/THIRD.TXT"), "old/third.txt");
}

TEST_F(Files, OnlyRegularFilesOpen) {
  ASSERT_EQ(::mkdir("dir", 0777), 0);
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  struct Case {
    const char* name;
    int mode;
    bool create;
    std::uint16_t result;
  } const cases[] = {
      {"dir", kFileModeRead, false, kDosAccessDenied},
      {"dir", kFileModeReadWrite, false, kDosAccessDenied},
      {"dir", 0, true, kDosAccessDenied},
      {"fifo", kFileModeRead, false, kDosAccessDenied},  // no writer: must not hang
      {"fifo", kFileModeReadWrite, false, kDosAccessDenied},
      {"fifo", 0, true, kDosAccessDenied},
      {"/dev/null", kFileModeReadWrite, false, kDosAccessDenied},
      {"missing", kFileModeRead, false, kDosFileNotFound},
      {"nodir/missing", kFileModeRead, false, kDosPathNotFound},
      {"nodir/new", 0, true, kDosPathNotFound},
      {"C:\\ARC.VY", 0, true, kDosPathNotFound},
  };
  for (const auto& c : cases) {
    FileVar f;
    assign_file(f, c.name);
    if (c.create) {
      create_file(f);
    } else {
      open_existing(f, c.mode);
    }
    EXPECT_EQ(take_io_result(), c.result) << c.name << (c.create ? " create" : " open");
    EXPECT_EQ(file_handle(f), -1) << c.name;
  }
}

TEST_F(Files, ReadOnlyFilesRefuseWritingEvenForRoot) {
  write("ro", "keep");
  ASSERT_EQ(::chmod("ro", 0444), 0);
  FileVar f;
  assign_file(f, "RO");
  open_existing(f, kFileModeReadWrite);
  EXPECT_EQ(take_io_result(), kDosAccessDenied);
  create_file(f);
  EXPECT_EQ(take_io_result(), kDosAccessDenied);
  EXPECT_EQ(read("ro"), "keep");
  open_existing(f, kFileModeRead);
  EXPECT_EQ(take_io_result(), 0);
  close_file(f);
}

TEST_F(Files, CreateReplacesALinkInsteadOfWritingThroughIt) {
  write("target", "keep");
  ASSERT_EQ(::symlink("target", "link"), 0);
  EXPECT_TRUE(is_symlink("LINK"));
  FileVar f;
  assign_file(f, "link");
  create_file(f, true);
  block_write(f, "new", 3);
  close_file(f);
  ASSERT_EQ(take_io_result(), 0);
  EXPECT_EQ(read("target"), "keep");
  EXPECT_FALSE(is_symlink("link"));
  EXPECT_EQ(read("link"), "new");

  ASSERT_EQ(::symlink("target", "link2"), 0);
  assign_file(f, "link2");
  create_file(f);  // without replace_link the link is followed (an archive may be a link)
  close_file(f);
  ASSERT_EQ(take_io_result(), 0);
  EXPECT_EQ(read("target"), "");
  EXPECT_TRUE(is_symlink("link2"));
}

// A new file takes the umask; one the umask makes read-only is refused, though it is made
// before its mode can be seen, as always.
TEST_F(Files, NewFilesFollowTheUmask) {
  struct Case {
    mode_t umask;
    const char* name;
    std::uint16_t result;
    mode_t mode;  // of the file made, when it is kept open
  } const cases[] = {
      {027, "new", 0, 0640},
      {0222, "ro.new", kDosAccessDenied, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const mode_t old = ::umask(c.umask);
    FileVar f;
    assign_file(f, c.name);
    create_file(f);
    ::umask(old);
    EXPECT_EQ(take_io_result(), c.result);
    EXPECT_TRUE(dir_.exists(c.name));
    if (c.result != 0) {
      EXPECT_EQ(file_handle(f), -1);
      continue;
    }
    close_file(f);
    ASSERT_EQ(take_io_result(), 0);
    struct stat st;
    ASSERT_EQ(::stat(c.name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
}

// An open after a close sees the file as it is by then: the same file, changed, replaced,
// read-only or gone, in the mode asked for, from position 0.
TEST_F(Files, OpenAfterCloseIsAsAfterARealClose) {
  const int free_before = lowest_free_descriptor();
  {
    struct Case {
      const char* what;
      void (*meanwhile)();  // done to "a" between the close and the next open
      int mode;
      std::uint16_t result;
      const char* contents;  // read from position 0 after the open
    } const cases[] = {
        {"untouched", [] {}, kFileModeReadWrite, 0, "one"},
        {"other mode", [] {}, kFileModeRead, 0, "one"},
        {"replaced by rename",
         [] {
           test::write_file("a.new", "two");
           (void)::rename("a.new", "a");
         },
         kFileModeReadWrite, 0, "two"},
        {"written by another program",
         [] {
           const int fd = ::open("a", O_WRONLY | O_APPEND);
           (void)::write(fd, "+", 1);
           ::close(fd);
         },
         kFileModeReadWrite, 0, "one+"},
        {"made read-only", [] { (void)::chmod("a", 0444); }, kFileModeReadWrite, kDosAccessDenied,
         ""},
        {"removed", [] { (void)::unlink("a"); }, kFileModeReadWrite, kDosFileNotFound, ""},
    };
    for (const auto& c : cases) {
      (void)::unlink("a");
      write("a", "one");
      FileVar f;
      assign_file(f, "A");  // found case-insensitively
      open_existing(f, kFileModeReadWrite);
      ASSERT_EQ(read_all(f), "one") << c.what;
      close_file(f);
      ASSERT_EQ(take_io_result(), 0) << c.what;
      c.meanwhile();
      open_existing(f, c.mode);
      EXPECT_EQ(take_io_result(), c.result) << c.what;
      if (c.result == 0) {
        EXPECT_EQ(read_all(f), c.contents) << c.what;
        block_write(f, "!", 1);  // refused exactly when the descriptor is read-only
        EXPECT_EQ(take_io_result() != 0, c.mode == kFileModeRead) << c.what;
      }
      close_file(f);
      (void)take_io_result();
      (void)::chmod("a", 0644);
    }
    // Files closed in a row leave no descriptor open.
    for (int i = 0; i < 20; ++i) {
      const std::string name = std::string("f").append(std::to_string(i));
      write(name, name);
      FileVar f;
      assign_file(f, name);
      open_existing(f, kFileModeRead);
      close_file(f);
    }
    EXPECT_EQ(take_io_result(), 0);
  }
  EXPECT_EQ(lowest_free_descriptor(), free_before);
}

TEST_F(Files, DuplicateSharesTheFileAndClosesForReal) {
  const int free_before = lowest_free_descriptor();
  write("arc", "0123456789");
  FileVar f, copy;
  assign_file(f, "arc");
  test::duplicate_file(copy, f);
  EXPECT_EQ(take_io_result(), kIoFileNotOpen);
  open_existing(f);
  test::duplicate_file(copy, f);
  ASSERT_EQ(take_io_result(), 0);
  EXPECT_EQ(copy.path, "arc");
  ASSERT_EQ(::ftruncate(file_handle(copy), 4), 0);
  EXPECT_EQ(file_size(f), 4);
  close_file(copy);
  close_file(f);
  EXPECT_EQ(take_io_result(), 0);
  EXPECT_EQ(read("arc"), "0123");
  EXPECT_EQ(lowest_free_descriptor(), free_before);
}

TEST_F(Files, CreateIfFreeOnlyWhenNothingAnswersToTheName) {
  ASSERT_EQ(::mkdir("Sub", 0777), 0);
  write("Sub/file.txt", "x");
  ASSERT_EQ(::symlink("nowhere", "Sub/dangle"), 0);
  struct Case {
    const char* name;
    bool made;
  } const cases[] = {
      {"Sub/new.txt", true},
      {"Sub\\NEW2.TXT", true},
      {"Sub/file.txt", false},
      {"SUB/FILE.TXT", false},
      {"Sub/FILE.TXT", false},
      {"Sub/dangle", false},
      {"Sub/DANGLE", false},
      {"Sub", false},
      {"sub", false},
      {"nodir/new.txt", false},
      {"Sub/file.txt/x", false},
      {"C:NEW.TXT", false},
  };
  for (const auto& c : cases) {
    FileVar f;
    EXPECT_EQ(create_if_free(f, c.name), c.made) << c.name;
    EXPECT_EQ(f.path, c.name);
    EXPECT_EQ(take_io_result(), 0) << c.name;
    EXPECT_EQ(file_handle(f) >= 0, c.made) << c.name;
    if (c.made) {
      EXPECT_EQ(file_size(f), 0) << c.name;
      close_file(f);
    }
  }
  EXPECT_TRUE(dir_.exists("Sub/new.txt"));
  EXPECT_TRUE(dir_.exists("Sub/NEW2.TXT"));
  EXPECT_FALSE(dir_.exists("Sub/FILE.TXT"));
  EXPECT_FALSE(dir_.exists("nodir"));
  EXPECT_EQ(read("Sub/file.txt"), "x");
  EXPECT_TRUE(is_symlink("Sub/dangle"));
}

TEST_F(Files, FullDiskIsAShortWriteWithoutError) {
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ign {
  }, old_act{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ign, &old_act);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  FileVar f;
  assign_file(f, "big");
  create_file(f);
  const std::vector<char> data(4096, 'x');
  std::size_t put = 0;
  block_write(f, data.data(), data.size(), &put);
  const std::uint16_t counted = take_io_result();
  block_write(f, data.data(), data.size());  // without a count: 101
  const std::uint16_t fixed = take_io_result();
  close_file(f);

  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &old_act, nullptr);
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(put, 1000u);
  EXPECT_EQ(fixed, kIoShortWrite);
}

}  // namespace
}  // namespace vyko::platform
