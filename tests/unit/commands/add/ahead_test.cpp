// Streams made ahead by helper threads: used only for the very file the add command has
// open, unchanged since, and equal to what the engine makes of it on the spot.
#include "commands/add/ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/files.h"
#include "platform/io_result.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// Text-like bytes, different for each seed.
std::string sample(std::size_t n, unsigned seed) {
  static const char* const words[] = {
      "the ",     "archive ",  "of ",     "files ",          "and ",
      "stream\n", "compress ", "header ", "{ return 0; }\n", "    "};
  std::string s;
  std::uint32_t x = seed * 2654435761u + 1;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 10];
  }
  s.resize(n);
  return s;
}

struct Direct {
  std::string stream;
  RETURNREC record;
};

// What the engine makes of the file on the spot.
Direct compress_directly(const std::string& path) {
  std::vector<unsigned char> table(LZWH1 + 16);
  const int in = ::open(path.c_str(), O_RDONLY);
  std::FILE* out = std::tmpfile();
  Direct d;
  EXPECT_EQ(COMPRESSFILE(in, fileno(out), 0, &d.record, table.data(), LZWBITS), kEngineOk);
  d.stream.resize(static_cast<std::size_t>(d.record.FILESIZE));
  EXPECT_EQ(::pread(fileno(out), d.stream.data(), d.stream.size(), 0),
            static_cast<ssize_t>(d.stream.size()));
  std::fclose(out);
  ::close(in);
  return d;
}

// What the command reads of a file it has just opened.
// A file opened by the platform, as the command opens its input; `status()` is what that
// open read of it.
struct OpenFile {
  platform::FileVar var;
  int fd = -1;
  explicit OpenFile(const std::string& path) {
    platform::assign_file(var, path);
    platform::open_existing(var, platform::kFileModeRead);
    EXPECT_EQ(platform::take_io_result(), 0) << path;
    fd = var.fd;
  }
  ~OpenFile() { platform::close_quietly(var); }
  platform::ContentIdentity status() const {
    const std::optional<platform::ContentIdentity> seen = platform::content_identity_at_open(var);
    EXPECT_TRUE(seen.has_value());
    return seen.value_or(platform::ContentIdentity{});
  }
};

TEST(AddAhead, StreamOnlyForTheSameUnchangedFile) {
  TempDir tmp;
  const std::string dir = std::filesystem::canonical(tmp.path()).string() + "/";
  const std::string a = sample(20000, 1), b = sample(30000, 2), c = sample(9000, 3);
  tmp.write("a", a);
  tmp.write("b", b);
  tmp.write("c", c);
  tmp.write("big", std::string(AddAhead::kMaxFile + 1, 'x'));
  // Helpers take no file changed within the last tick of the file system's clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  const std::vector<std::string> paths = {dir + "a",   dir + "b", "",
                                          dir + "big", dir + "c", dir + "a"};
  AddAhead ahead(
      paths.size(), [&](std::size_t i) { return paths[i]; }, LZWBITS, 2);

  // 0: the file compressed ahead, as the engine compresses it. (A file no helper has
  // begun yet is left to the command, so the test lets them finish first.)
  ahead.begin(0);
  ahead.wait_idle();
  {
    const OpenFile f(dir + "a");
    const std::optional<MadeStream> made = ahead.take(f.fd, f.status());
    ASSERT_TRUE(made.has_value());
    const Direct direct = compress_directly(dir + "a");
    const auto* bytes = reinterpret_cast<const char*>(made->bytes.get());
    EXPECT_TRUE(std::string(bytes, static_cast<std::size_t>(made->record.FILESIZE)) ==
                direct.stream);
    EXPECT_EQ(made->record.FILECRC, direct.record.FILECRC);
    EXPECT_EQ(made->record.FILESIZE, direct.record.FILESIZE);
  }
  // 1: changed after its stream was made: nothing.
  ahead.begin(1);
  ahead.wait_idle();
  tmp.write("b", sample(30000, 99));
  {
    const OpenFile f(dir + "b");
    EXPECT_FALSE(ahead.take(f.fd, f.status()).has_value());
  }
  // Nothing either for 2, not one to compress ahead; 3, too large for the helpers; 4, when
  // the command has another file open than the one compressed.
  const std::pair<std::size_t, const char*> none[] = {{2, "a"}, {3, "big"}, {4, "a"}};
  for (const auto& [index, name] : none) {
    ahead.begin(index);
    ahead.wait_idle();
    const OpenFile f(dir + name);
    EXPECT_FALSE(ahead.take(f.fd, f.status()).has_value()) << index;
  }
  // 5: skipping ahead drops what lies before; the current one still comes.
  ahead.begin(5);
  ahead.wait_idle();
  {
    const OpenFile f(dir + "a");
    const std::optional<MadeStream> made = ahead.take(f.fd, f.status());
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->record.FILESIZE, compress_directly(dir + "a").record.FILESIZE);
  }
}

// Without helpers nothing is made, and the command compresses every file itself.
TEST(AddAhead, NoHelpersNoStreams) {
  TempDir tmp;
  const std::string dir = std::filesystem::canonical(tmp.path()).string() + "/";
  tmp.write("a", sample(5000, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  AddAhead ahead(
      1, [&](std::size_t) { return dir + "a"; }, LZWBITS, 0);
  ahead.begin(0);
  const OpenFile f(dir + "a");
  EXPECT_FALSE(ahead.take(f.fd, f.status()).has_value());
}

}  // namespace
}  // namespace vyko::test
