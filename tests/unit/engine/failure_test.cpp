#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/text_output.h"
#include "unit/engine/engine_io.h"

namespace vyko::test {
namespace {

const std::string kMessage =
    "\r\n\n\aSEVERE DISK I/O ERROR IN MODULE: VYKO1213.OBJ COMPRESS/DECOMPRESS\r\n\n"
    "CLEANING UP AND RETURNING TO CALLING ROUTINE\r\n\n\a";

struct Outcome {
  std::uint16_t result = 1;
  RETURNREC rec{0x1234, 4321};  // a record the engine must leave alone on failure
  std::string text;
  std::int64_t written = -1;  // bytes of the output file
};

// What the child hands back through a pipe: the engine's result and the record.
struct Report {
  std::uint16_t result;
  RETURNREC rec;
};

enum class Entry { compress, decompress, restore };  // restore: decompress_to_sink, helpers
enum class Fault { refused_write, short_write, refused_read, refused_seek, bad_width };

// Runs one engine call with a fault, in a child process (a file-size limit or a pipe end
// must not outlive the case), and reports what the call left behind.
Outcome run_with_fault(Entry entry, Fault fault, const std::string& input) {
  char in_name[] = "/tmp/vyko_engine_in_XXXXXX";
  char out_name[] = "/tmp/vyko_engine_out_XXXXXX";
  int in_fd = ::mkstemp(in_name);
  int out_fd = ::mkstemp(out_name);
  EXPECT_EQ(::write(in_fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  int report[2], text[2];
  EXPECT_EQ(::pipe(report), 0);
  EXPECT_EQ(::pipe(text), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    int in = ::open(in_name, fault == Fault::refused_read ? O_WRONLY : O_RDONLY);
    int out = ::open(out_name, fault == Fault::refused_write ? O_RDONLY : O_WRONLY);
    if (fault == Fault::short_write) {
      rlimit lim{12000, 12000};  // the second 8 KB piece is cut short
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    int p[2];
    if (fault == Fault::refused_seek) {  // the descriptor the call seeks is a pipe
      (void)::pipe(p);
      if (entry == Entry::compress)
        out = p[1];
      else
        in = p[0];
    }
    if (entry == Entry::compress) ::lseek(in, 0, SEEK_SET);
    std::vector<unsigned char> table(LZWH1);
    Outcome o;
    platform::set_output_fd(text[1]);
    std::uint16_t width = fault == Fault::bad_width ? 14 : LZWBITS;
    RestoreOptions helpers;
    helpers.threads = 4;
    helpers.parallel_from = 0;
    DescriptorSink sink(out);
    o.result = entry == Entry::compress ? COMPRESSFILE(in, out, 0, &o.rec, table.data(), width)
               : entry == Entry::decompress
                   ? DECOMPRESSFILE(in, out, 0, &o.rec, table.data(), width)
                   : decompress_to_sink(in, sink, 0, &o.rec, table.data(), width, helpers);
    platform::flush_text();
    ::close(text[1]);
    const Report sent{o.result, o.rec};
    (void)::write(report[1], &sent, sizeof sent);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(text[1]);
  Report got{};
  EXPECT_EQ(::read(report[0], &got, sizeof got), static_cast<ssize_t>(sizeof got));
  Outcome o;
  o.result = got.result;
  o.rec = got.rec;
  char buf[512];
  for (ssize_t n; (n = ::read(text[0], buf, sizeof buf)) > 0;)
    o.text.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.written = ::lseek(out_fd, 0, SEEK_END);
  ::close(report[0]);
  ::close(text[0]);
  ::close(in_fd);
  ::close(out_fd);
  ::unlink(in_name);
  ::unlink(out_name);
  return o;
}

TEST(EngineFailure, EveryFaultEndsWithTheMessageAndResultZero) {
  const std::string data = random_bytes(100000, 31);  // a stream of many 8 KB pieces
  const std::string stream = compress_bytes(data).out;
  const struct {
    const char* desc;
    Entry entry;
    Fault fault;
    std::int64_t written;  // output bytes left in place
  } rows[] = {
      {"compress: output refuses writes", Entry::compress, Fault::refused_write, 0},
      {"compress: disk full in the middle of the stream", Entry::compress, Fault::short_write,
       12000},
      {"compress: input refuses reads", Entry::compress, Fault::refused_read, 0},
      {"compress: output cannot seek", Entry::compress, Fault::refused_seek, 0},
      {"compress: width the engine has no room for", Entry::compress, Fault::bad_width, 0},
      {"decompress: output refuses writes", Entry::decompress, Fault::refused_write, 0},
      {"decompress: disk full in the middle of the data", Entry::decompress, Fault::short_write,
       12000},
      {"decompress: input refuses reads", Entry::decompress, Fault::refused_read, 0},
      {"decompress: input cannot seek", Entry::decompress, Fault::refused_seek, 0},
      {"restore with helpers: output refuses writes", Entry::restore, Fault::refused_write, 0},
      {"restore with helpers: disk full in the middle", Entry::restore, Fault::short_write, 12000},
      {"restore with helpers: input refuses reads", Entry::restore, Fault::refused_read, 0},
      {"restore with helpers: width the engine has no room for", Entry::restore, Fault::bad_width,
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.desc);
    Outcome o = run_with_fault(row.entry, row.fault, row.entry == Entry::compress ? data : stream);
    // The message once, from the calling thread.
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, kMessage);  // no screen clearing: standard output is not a terminal
    EXPECT_EQ(o.rec.FILECRC, 0x1234);
    EXPECT_EQ(o.rec.FILESIZE, 4321);
    EXPECT_EQ(o.written, row.written);
  }
}

TEST(EngineFailure, NextCallAfterAFailureStartsClean) {
  Outcome o = run_with_fault(Entry::compress, Fault::short_write, random_bytes(50000, 32));
  ASSERT_EQ(o.result, 0);
  // In this process: a failed call leaves nothing behind for the next.
  std::string data = text_like(50000, 33);
  EngineRun c = compress_bytes(data);
  EXPECT_EQ(c.out, reference_stream(data));
}

}  // namespace
}  // namespace vyko::test
