// Streams made ahead by helper threads: each of the very file it names as the helper read
// it, equal to what the engine makes of it on the spot, with the status and attributes the
// command would read.
#include "commands/add/ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/files/attributes.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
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

constexpr std::size_t kLead = 122;  // zero bytes in front of each stream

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

// The stream as the engine makes it on the spot, and the file's status and attributes as the
// command reads them through its own open.
void expect_as_made_directly(const MadeStream& made, const std::string& path) {
  const Direct direct = compress_directly(path);
  ASSERT_EQ(made.lead, kLead);
  const std::string lead(reinterpret_cast<const char*>(made.bytes.get()), made.lead);
  EXPECT_EQ(lead, std::string(kLead, '\0')) << path;
  const auto* bytes = reinterpret_cast<const char*>(made.bytes.get()) + made.lead;
  EXPECT_TRUE(std::string(bytes, static_cast<std::size_t>(made.record.FILESIZE)) == direct.stream)
      << path;
  EXPECT_EQ(made.record.FILECRC, direct.record.FILECRC) << path;
  EXPECT_EQ(made.record.FILESIZE, direct.record.FILESIZE) << path;

  platform::FileVar f;
  platform::assign_file(f, path);
  platform::open_existing(f, platform::kFileModeRead);
  ASSERT_EQ(platform::take_io_result(), 0) << path;
  const std::optional<platform::ContentIdentity> seen = platform::content_identity_at_open(f);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(made.status == *seen) << path;
  EXPECT_EQ(made.attributes, platform::attributes_of_open(f, *seen)) << path;
  platform::close_quietly(f);
}

std::uint64_t device_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_dev);
}

TEST(AddAhead, StreamsOfTheFilesAsRead) {
  TempDir tmp;
  const std::string dir = real_dir(tmp) + "/";
  tmp.write("a", sample(20000, 1));
  tmp.write("b", sample(30000, 2));
  tmp.write("c", sample(9000, 3));
  tmp.write("big", std::string(AddAhead::kMaxFile + 1, 'x'));
  ::chmod((dir + "c").c_str(), 0444);  // its attributes say read-only
  // Helpers take no file changed within the last tick of the file system's clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint64_t dev = device_of(dir + "a");

  // 2 is not one to compress ahead, 3 too large for the helpers, 4 on another device than
  // the one the search saw.
  const std::vector<std::optional<AddAhead::Source>> sources = {
      AddAhead::Source{dir + "a", dev, 20000},
      AddAhead::Source{dir + "b", dev, 30000},
      std::nullopt,
      AddAhead::Source{dir + "big", dev, AddAhead::kMaxFile + 1},
      AddAhead::Source{dir + "a", dev + 1, 20000},
      AddAhead::Source{dir + "c", dev, 9000},
      AddAhead::Source{dir + "a", dev, 20000}};
  AddAhead ahead(
      sources.size(), [&](std::size_t i) { return sources[i]; }, LZWBITS, 2, kLead);

  // 0: the file compressed ahead, as the engine compresses it. (A file no helper has
  // begun yet is left to the command, so the test lets them finish first.)
  ahead.begin(0);
  ahead.wait_idle();
  {
    const std::optional<MadeStream> made = ahead.take();
    ASSERT_TRUE(made.has_value());
    expect_as_made_directly(*made, dir + "a");
  }
  // 1: changed once its stream was made: the stream holds the file as it was read.
  ahead.begin(1);
  ahead.wait_idle();
  const std::string b_before = dir + "b.before";
  std::filesystem::copy_file(dir + "b", b_before);
  tmp.write("b", sample(30000, 99));
  {
    const std::optional<MadeStream> made = ahead.take();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->record.FILESIZE, compress_directly(b_before).record.FILESIZE);
    EXPECT_TRUE(made->record.FILECRC == compress_directly(b_before).record.FILECRC);
  }
  for (const std::size_t index : {2, 3, 4}) {
    ahead.begin(index);
    ahead.wait_idle();
    EXPECT_FALSE(ahead.take().has_value()) << index;
  }
  // 5: read-only, with its attributes.
  ahead.begin(5);
  ahead.wait_idle();
  {
    const std::optional<MadeStream> made = ahead.take();
    ASSERT_TRUE(made.has_value());
    expect_as_made_directly(*made, dir + "c");
    EXPECT_NE(made->attributes & platform::kAttrReadOnly, 0);
  }
  // 6: skipping ahead drops what lies before; the current one still comes.
  ahead.begin(6);
  ahead.wait_idle();
  {
    const std::optional<MadeStream> made = ahead.take();
    ASSERT_TRUE(made.has_value());
    expect_as_made_directly(*made, dir + "a");
  }
}

// Many more files than the helpers run ahead, taken one after the other: each one comes
// either as its own stream or for the command to compress, never as another's.
TEST(AddAhead, ManyFilesInTheirOrder) {
  TempDir tmp;
  const std::string dir = real_dir(tmp) + "/";
  constexpr std::size_t kFiles = AddAhead::kMaxAhead * 3;
  std::vector<std::optional<AddAhead::Source>> sources;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = std::string("f").append(std::to_string(i));
    const std::size_t size = 500 + 97 * i;
    tmp.write(name, sample(size, static_cast<unsigned>(i)));
    sources.push_back(AddAhead::Source{dir + name, 0, static_cast<std::int64_t>(size)});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  for (auto& source : sources) source->dev = device_of(source->path);
  for (const unsigned threads : {1u, 3u}) {
    AddAhead ahead(
        sources.size(), [&](std::size_t i) { return sources[i]; }, LZWBITS, threads, kLead);
    // The helpers fill what they may run ahead; the command then outruns them.
    ahead.begin(0);
    ahead.wait_idle();
    std::size_t made_count = 0;
    for (std::size_t i = 0; i < kFiles; ++i) {
      ahead.begin(i);
      const std::optional<MadeStream> made = ahead.take();
      if (!made) continue;
      ++made_count;
      expect_as_made_directly(*made, sources[i]->path);
    }
    EXPECT_GE(made_count, AddAhead::kMaxAhead) << threads;
  }
}

// Without helpers nothing is made, and the command compresses every file itself.
TEST(AddAhead, NoHelpersNoStreams) {
  TempDir tmp;
  const std::string dir = real_dir(tmp) + "/";
  tmp.write("a", sample(5000, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const AddAhead::Source a{dir + "a", device_of(dir + "a"), 5000};
  AddAhead ahead(
      1, [&](std::size_t) { return a; }, LZWBITS, 0, kLead);
  ahead.begin(0);
  EXPECT_FALSE(ahead.take().has_value());
}

}  // namespace
}  // namespace vyko::test
