// The add command C of one small file onto an arbitrary archive file, under the code page
// and locale the input's last byte chooses. An input that begins with "PH" gets one of the
// add's placeholders first (its third byte says which, where, and what follows it); the
// rest of the input is the archive. The add must end with exit code 0 exactly when the rule
// of the append point lets it append, and 1 otherwise. On 1 the archive is exactly as it
// was. On 0 it is the old bytes up to that point (what is cut away is an unfinished entry),
// followed by one whole entry that every reader reaches and that restores the file; nothing
// else is made.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../support/command_run.h"
#include "../support/fuzz_registry.h"
#include "../support/scratch_files.h"
#include "archive/file_header.h"
#include "commands/add/placeholder.h"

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

// The rule of the append point, on its own: where the next entry goes in the archive `b`,
// or nothing when the add must refuse it. The chain from byte 0 (the signature first) must
// pass complete entries of HEADERSIZE 122 to the end of the file, or to an unfinished entry:
// a header cut off at the end, the placeholder of its own position (whatever lies behind
// it), or 122 zero bytes with no complete entry beginning anywhere behind them.
std::optional<std::int64_t> append_point(const std::string& b) {
  const auto size = static_cast<std::int64_t>(b.size());
  if (size < 4 || b.compare(0, 4, "VYvy") != 0) return std::nullopt;
  for (std::int64_t pos = 0;;) {
    if (size - pos < kHeader) return pos;  // the end, or a header cut off
    const vyko::FILEHEADER h = *header_at(b, pos);
    if (h.SIGNATURE == vyko::VALIDSIG) {
      const std::int64_t next = pos + kHeader + h.COMPFILESIZE;
      if (h.HEADERSIZE != kHeader || h.COMPFILESIZE < 0 ||
          next > std::numeric_limits<std::int32_t>::max() || next > size) {
        return std::nullopt;
      }
      pos = next;
      continue;
    }
    const std::string bytes = b.substr(static_cast<std::size_t>(pos), vyko::kHeaderBytes);
    const auto own = vyko::placeholder_at(pos);
    if (bytes == std::string(own.begin(), own.end())) return pos;
    if (bytes != std::string(vyko::kHeaderBytes, '\0')) return std::nullopt;
    for (std::int64_t q = pos + kHeader; q < size; ++q) {
      if (complete_at(b, q)) return std::nullopt;
    }
    return pos;
  }
}

// The archive of an input that begins with "PH": the rest of the input with a placeholder
// put in. Its third byte chooses: bits 0-1 the kind (the zeros of earlier versions, this
// version's of its own position, or one naming another position, as a copy of another
// archive's would), bits 2-3 where (at the end of the chain of complete entries with the
// rest of the input behind it, before the k-th header, over it, or at the end with the
// whole input behind it as a stored archive would be), bits 4-7 that k.
std::string with_placeholder(const std::string& input) {
  const auto c = static_cast<std::uint8_t>(input[2]);
  const std::string a = input.substr(3);
  std::vector<std::int64_t> headers;  // of the entries at its start whose data is there
  std::int64_t end = 0;
  for (std::optional<vyko::FILEHEADER> h;
       (h = header_at(a, end)) && h->SIGNATURE == vyko::VALIDSIG && h->COMPFILESIZE >= 0 &&
       end + kHeader + h->COMPFILESIZE <= static_cast<std::int64_t>(a.size());) {
    headers.push_back(end);
    end += kHeader + h->COMPFILESIZE;
  }
  const unsigned where = (c >> 2) & 3;
  const std::size_t k = (c >> 4) % (headers.size() + 1);
  const std::int64_t at = (where == 1 || where == 2) && k < headers.size() ? headers[k] : end;
  std::string mark(vyko::kHeaderBytes, '\0');
  if ((c & 3) != 0) {
    const auto bytes = vyko::placeholder_at((c & 3) == 3 ? at + 1 + (c >> 4) : at);
    mark.assign(bytes.begin(), bytes.end());
  }
  const auto p = static_cast<std::size_t>(at);
  switch (where) {
    case 2:
      if (p + vyko::kHeaderBytes <= a.size()) {
        return a.substr(0, p) + mark + a.substr(p + vyko::kHeaderBytes);
      }
      [[fallthrough]];
    case 0:
    case 1:
      return a.substr(0, p) + mark + a.substr(p);
    default:
      return a.substr(0, p) + mark + a;
  }
}

}  // namespace

int vyko_fuzz_add(const std::uint8_t* data, std::size_t size) {
  using namespace vyko;
  const std::string& dir = fuzz::work_dir();
  const std::string archive = dir + "/ARC.VY";
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string old =
      input.size() >= 3 && input.starts_with("PH") ? with_placeholder(input) : input;
  fuzz::write_whole_file(archive, reinterpret_cast<const std::uint8_t*>(old.data()), old.size());
  const std::string in = dir + "/in";
  if (::mkdir(in.c_str(), 0700) != 0) fuzz::finding("cannot make the input directory");
  const std::string content = kContent;
  fuzz::write_whole_file(in + "/N.TXT", reinterpret_cast<const std::uint8_t*>(content.data()),
                         content.size());
  fuzz::choose_code_page_and_locale(size > 0 ? data[size - 1] : 0);

  const std::optional<std::int64_t> expected = append_point(old);
  const int code = fuzz::run_command(dir, {"c", "in/N.TXT", "arc"}, "");
  const std::string now = fuzz::read_whole_file(archive);
  if (fuzz::dir_names(dir) != std::vector<std::string>{"ARC.VY", "in"}) {
    fuzz::finding("the add made or removed something beside its archive");
  }
  if (code == 1) {
    if (now != old) fuzz::finding("an add that failed changed the archive");
    if (expected) fuzz::finding("the add refused an archive it may append to");
  } else if (code == 0) {
    if (!expected) fuzz::finding("the add appended to an archive it must refuse");
    const std::optional<std::vector<std::int64_t>> headers = chain_of(now);
    if (!headers) fuzz::finding("the archive is no whole chain after the add");
    const auto cut = static_cast<std::size_t>(headers->back());
    if (headers->back() != *expected) fuzz::finding("the new entry is not where the rule puts it");
    if (cut > old.size() || now.compare(0, cut, old, 0, cut) != 0) {
      fuzz::finding("the add changed what was there before its entry");
    }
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
