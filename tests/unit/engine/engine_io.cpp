#include "unit/engine/engine_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "platform/text_output.h"

namespace vyko::test {
namespace {

struct TempFd {
  std::FILE* f = std::tmpfile();
  ~TempFd() {
    if (f) std::fclose(f);
  }
  int fd() const { return fileno(f); }
  void put(const std::string& s) const {
    ASSERT_EQ(::pwrite(fd(), s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  std::string get_from(std::int64_t ofst) const {
    std::string r;
    char buf[65536];
    for (off_t at = ofst;;) {
      ssize_t n = ::pread(fd(), buf, sizeof buf, at);
      if (n <= 0) break;
      r.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return r;
  }
  std::int64_t pos() const { return ::lseek(fd(), 0, SEEK_CUR); }
};

std::vector<unsigned char> g_table(LZWH1 + 16);

template <typename Entry>
EngineRun run(Entry entry, const std::string& input, std::int32_t ofst, bool seek_output) {
  TempFd in, out, text;
  in.put(input);
  if (seek_output) {
    out.put(std::string(static_cast<std::size_t>(ofst), '#'));
  }
  platform::set_output_fd(text.fd());
  EngineRun r;
  r.result = entry(in.fd(), out.fd(), ofst, &r.rec, g_table.data(), LZWBITS);
  platform::set_output_fd(-1);
  r.out = out.get_from(seek_output ? ofst : 0);
  r.text = text.get_from(0);
  r.in_pos = in.pos();
  r.out_pos = out.pos();
  return r;
}

}  // namespace

EngineRun compress_bytes(const std::string& data, std::int32_t ofst) {
  return run(COMPRESSFILE, data, ofst, true);
}

EngineRun decompress_bytes(const std::string& stream, std::int32_t ofst) {
  return run(DECOMPRESSFILE, std::string(static_cast<std::size_t>(ofst), '#') + stream, ofst,
             false);
}

std::string stream_of(const std::string& data) {
  EngineRun r = compress_bytes(data);
  EXPECT_EQ(r.result, ENGINE_OK);
  EXPECT_EQ(r.rec.FILESIZE, static_cast<std::int32_t>(r.out.size()));
  return r.out;
}

void BitWriter::put(std::uint32_t code, unsigned width) {
  for (unsigned i = 0; i < width; ++i, ++nbits_) {
    if (nbits_ % 8 == 0) buf_.push_back('\0');
    if ((code >> i) & 1) buf_.back() = static_cast<char>(buf_.back() | (1 << (nbits_ % 8)));
  }
}

std::string BitWriter::bytes() const {
  return buf_;
}

std::vector<std::pair<std::uint32_t, unsigned>> reference_codes(const std::string& data) {
  std::vector<std::pair<std::uint32_t, unsigned>> codes;
  std::map<std::string, std::uint32_t> dict;
  unsigned width = 9;
  std::uint32_t next = 258;
  auto reset = [&] {
    dict.clear();
    width = 9;
    next = 258;
  };
  codes.push_back({256, 9});
  if (data.empty()) {
    codes.push_back({0, 9});
    codes.push_back({257, 9});
    return codes;
  }
  auto code_of = [&](const std::string& s) {
    return s.size() == 1 ? static_cast<std::uint32_t>(static_cast<unsigned char>(s[0]))
                         : dict.at(s);
  };
  std::string w(1, data[0]);
  for (std::size_t i = 1; i < data.size(); ++i) {
    std::string wc = w + data[i];
    if (dict.count(wc)) {
      w = wc;
      continue;
    }
    std::uint32_t n = next;
    if (n < 8192) dict[wc] = next++;
    codes.push_back({code_of(w), width});
    if (n >= (1u << width)) {
      if (width < 13) {
        ++width;
      } else {
        codes.push_back({256, width});
        reset();
      }
    }
    w = std::string(1, data[i]);
  }
  codes.push_back({code_of(w), width});
  codes.push_back({257, width});
  return codes;
}

std::string reference_stream(const std::string& data) {
  BitWriter bw;
  for (auto [code, width] : reference_codes(data)) bw.put(code, width);
  return bw.bytes();
}

}  // namespace vyko::test
