// The add command C of one small file onto an arbitrary archive file, under the code page
// and locale the input's last byte chooses. It must end with exit code 0 or 1. On 1 the
// archive is exactly as it was. On 0 it is the old bytes, cut (if at all) only where an
// unfinished entry begins that has nothing complete behind it, followed by one whole entry
// that every reader reaches and that restores the file; nothing else is made.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../support/command_run.h"
#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "archive/file_header.h"

namespace {

inline constexpr const char* kContent = "one small file, added again and again and again\n";
inline constexpr std::int64_t kHeader = static_cast<std::int64_t>(vyko::kHeaderBytes);

// The header at `pos` of `b` when 122 bytes are there.
std::optional<vyko::FILEHEADER> header_at(const std::string& b, std::int64_t pos) {
  if (pos < 0 || pos + kHeader > static_cast<std::int64_t>(b.size())) return std::nullopt;
  return vyko::decode_header(reinterpret_cast<const std::uint8_t*>(b.data()) + pos);
}

// True when a complete entry (signature, HEADERSIZE 122, its data within `b`) begins at
// `pos`; the position of the next header then goes to `*next`.
bool complete_at(const std::string& b, std::int64_t pos, std::int64_t* next = nullptr) {
  const std::optional<vyko::FILEHEADER> h = header_at(b, pos);
  if (!h || h->SIGNATURE != vyko::VALIDSIG || h->HEADERSIZE != kHeader || h->COMPFILESIZE < 0) {
    return false;
  }
  const std::int64_t end = pos + kHeader + h->COMPFILESIZE;
  if (end > static_cast<std::int64_t>(b.size())) return false;
  if (next != nullptr) *next = end;
  return true;
}

// The positions of the headers of `b` when it is a whole chain of complete entries.
std::optional<std::vector<std::int64_t>> chain_of(const std::string& b) {
  std::vector<std::int64_t> headers;
  for (std::int64_t pos = 0; pos != static_cast<std::int64_t>(b.size());) {
    headers.push_back(pos);
    if (!complete_at(b, pos, &pos)) return std::nullopt;
  }
  return headers;
}

// True when what was cut away, `tail`, is an unfinished entry: a header cut off at the end,
// or the placeholder of zeros with no complete entry anywhere behind it.
bool unfinished(const std::string& tail) {
  if (tail.size() < vyko::kHeaderBytes) return true;
  if (!std::all_of(tail.begin(), tail.begin() + kHeader, [](char c) { return c == '\0'; })) {
    return false;
  }
  for (std::int64_t q = kHeader; q < static_cast<std::int64_t>(tail.size()); ++q) {
    if (complete_at(tail, q)) return false;
  }
  return true;
}

}  // namespace

int vyko_fuzz_add(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  const std::string& dir = fuzz::work_dir();
  const std::string archive = dir + "/ARC.VY";
  const std::string old(reinterpret_cast<const char*>(data), size);
  fuzz::write_whole_file(archive, data, size);
  const std::string in = dir + "/in";
  if (::mkdir(in.c_str(), 0700) != 0) fuzz::finding("cannot make the input directory");
  const std::string content = kContent;
  fuzz::write_whole_file(in + "/N.TXT", reinterpret_cast<const std::uint8_t*>(content.data()),
                         content.size());
  fuzz::choose_code_page_and_locale(size > 0 ? data[size - 1] : 0);

  const int code = fuzz::run_command(dir, {"c", "in/N.TXT", "arc"}, "");
  const std::string now = fuzz::read_whole_file(archive);
  if (fuzz::dir_names(dir) != std::vector<std::string>{"ARC.VY", "in"}) {
    fuzz::finding("the add made or removed something beside its archive");
  }
  if (code == 1) {
    if (now != old) fuzz::finding("an add that failed changed the archive");
  } else if (code == 0) {
    const std::optional<std::vector<std::int64_t>> headers = chain_of(now);
    if (!headers) fuzz::finding("the archive is no whole chain after the add");
    const auto cut = static_cast<std::size_t>(headers->back());
    if (cut > old.size() || now.compare(0, cut, old, 0, cut) != 0) {
      fuzz::finding("the add changed what was there before its entry");
    }
    if (!unfinished(old.substr(cut)))
      fuzz::finding("the add cut away more than an unfinished tail");
    // The new entry alone, as an archive of its own, restores the file.
    const std::string entry = now.substr(cut);
    const std::string one = dir + "/ONE.VY";
    const std::string out = dir + "/out";
    fuzz::write_whole_file(one, reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size());
    if (::mkdir(out.c_str(), 0700) != 0) fuzz::finding("cannot make the output directory");
    if (fuzz::run_command(dir, {"r", "one", "out"}, "") != 0) {
      fuzz::finding("the new entry does not restore");
    }
    if (fuzz::read_whole_file(out + "/N.TXT") != content) {
      fuzz::finding("the new entry restores other bytes");
    }
    fuzz::remove_tree(out);
    ::unlink(one.c_str());
  } else {
    fuzz::finding("the add ended with an unexpected exit code");
  }
  fuzz::remove_tree(in);
  return 0;
}

namespace {
const bool registered_add = vyko::fuzz::register_target("add", vyko_fuzz_add);
}
