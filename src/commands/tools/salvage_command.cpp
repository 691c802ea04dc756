#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/shared/chain_walk.h"
#include "commands/shared/entry_data.h"
#include "commands/shared/entry_name.h"
#include "commands/shared/program_state.h"
#include "commands/tools/entry_check.h"
#include "commands/tools/tool_archive.h"
#include "commands/tools/tools.h"
#include "platform/attributes.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "platform/io_result.h"
#include "platform/sinks.h"

namespace vyko {
namespace {

// Numbered names tried for a second entry of one name (NAME.EXT.1, NAME.EXT.2, ...).
inline constexpr int kMaxNumber = 9999;

// A header worth decoding: the size a header has, a known type, sizes within the file and a
// name that can be created as one plain file.
bool is_candidate(const FILEHEADER& h, std::int64_t at, std::int64_t archive_size) {
  return h.HEADERSIZE == kHeaderBytes &&
         (h.COMPRESSTYPE == COMPRESSED || h.COMPRESSTYPE == UNCOMPRESSED) && h.ORIGFILESIZE >= 0 &&
         entry_data_fits(h, at, archive_size) && output_host_name(h.FILENAME).has_value();
}

// A stretch of the file that no recovered entry covers.
struct Stretch {
  std::int64_t from = 0, to = 0;  // [from, to)
};

class Salvage {
 public:
  Salvage(std::string prefix, const OpenedArchive& a) : prefix_(std::move(prefix)), a_(a) {}

  bool failed() const { return failed_; }

  void run(platform::FileVar& sink) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(a_.size));
    std::size_t got = 0;
    platform::block_read(INF, bytes.data(), bytes.size(), &got);
    if (platform::take_io_result() != 0 || got != bytes.size()) {
      write_tool_notice(a_.path + ": cannot be read whole");
      failed_ = true;
      return;
    }
    std::int64_t covered_to = 0;  // the end of the last recovered entry
    std::int64_t p = 0;
    const auto sig = VALIDSIG;
    while (p + static_cast<std::int64_t>(kHeaderBytes) <= a_.size) {
      const auto it = std::search(bytes.begin() + p, bytes.end(), sig.begin(), sig.end());
      const std::int64_t at = it - bytes.begin();
      if (at + static_cast<std::int64_t>(kHeaderBytes) > a_.size) break;
      const FILEHEADER h = decode_header(bytes.data() + at);
      p = at + 1;
      if (!is_candidate(h, at, a_.size)) continue;
      if (const std::optional<std::string> wrong = entry_problem(sink, h, at, a_.size)) {
        write_plain_line("not recovered: " + shown_name(h) + " at offset " + std::to_string(at) +
                         ": " + *wrong);
        continue;
      }
      if (!deliver(h, at)) continue;
      if (at > covered_to) gaps_.push_back({covered_to, at});
      covered_to = p = at + static_cast<std::int64_t>(kHeaderBytes) + h.COMPFILESIZE;
      ++recovered_;
    }
    if (covered_to < a_.size) gaps_.push_back({covered_to, a_.size});
  }

  void report() {
    std::int64_t lost = 0;
    for (const Stretch& s : gaps_) {
      lost += s.to - s.from;
      write_plain_line("no entry: " + count_of(s.to - s.from, "byte", "bytes") + " at offset " +
                       std::to_string(s.from) + " to " + std::to_string(s.to - 1));
    }
    std::string summary =
        a_.path + ": " + count_of(recovered_, "entry", "entries") + " recovered; ";
    summary += gaps_.empty()
                   ? "every byte belongs to one"
                   : count_of(lost, "byte", "bytes") + " in " +
                         count_of(static_cast<std::int64_t>(gaps_.size()), "stretch", "stretches") +
                         " belong to none";
    write_plain_line(summary);
    if (!gaps_.empty()) failed_ = true;
  }

 private:
  // Creates the entry's file under its own name, or the first free numbered one; nothing
  // when a name that is free cannot be created (the directory refuses it).
  std::optional<std::string> create_output(const std::string& host) {
    for (int n = 0; n <= kMaxNumber; ++n) {
      const std::string name = n == 0 ? host : host + "." + std::to_string(n);
      if (platform::create_if_free(OUTF, prefix_ + name)) return name;
      if (!name_is_taken(prefix_ + name)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Writes the proven entry into the output directory; false (with a notice) when it
  // cannot be.
  bool deliver(const FILEHEADER& h, std::int64_t at) {
    const std::string name = shown_name(h);
    const std::string host = *output_host_name(h.FILENAME);
    const std::optional<std::string> made = create_output(host);
    if (!made) {
      write_tool_notice(name + " at offset " + std::to_string(at) + ": cannot be created in " +
                        (prefix_.empty() ? std::string("the current directory") : prefix_));
      failed_ = true;
      return false;
    }
    const std::string path = prefix_ + *made;
    const RestoredData done = restore_data(INF, OUTF, h, at, true);
    if (done.failed || done.size != h.ORIGFILESIZE || done.crc != h.FILECRC) {
      (void)platform::take_io_result();
      platform::close_quietly(OUTF);
      (void)platform::remove_file(path);
      write_tool_notice(path + ": could not be written whole, removed");
      failed_ = true;
      return false;
    }
    platform::set_file_time(OUTF, static_cast<std::uint32_t>(h.FILEDATE));
    platform::close_file(OUTF);
    platform::set_attributes(OUTF, h.FILEATTR);
    if (const std::uint16_t e = platform::take_io_result(); e != 0) {
      platform::close_quietly(OUTF);
      write_tool_notice(path + ": its time stamp or attributes could not be set (DOS error " +
                        std::to_string(e) + ")");
      failed_ = true;
    }
    if (*made != host) {
      write_tool_notice(name + " at offset " + std::to_string(at) + " is delivered as " + path +
                        ": the name " + host + " was taken");
    }
    write_plain_line("recovered: " + name + " at offset " + std::to_string(at) + ", " +
                     count_of(h.ORIGFILESIZE, "byte", "bytes") + ", as " + path);
    return true;
  }

  std::string prefix_;
  const OpenedArchive& a_;
  std::vector<Stretch> gaps_;
  int recovered_ = 0;
  bool failed_ = false;
};

}  // namespace

int salvage_archive(const ToolCommand& c) {
  const std::optional<std::string> prefix = output_prefix(c.to);
  if (!prefix) {
    write_tool_notice(c.to + ": not a directory that can be written into");
    return 1;
  }
  std::string problem;
  const std::optional<OpenedArchive> a = open_tool_archive(c.operands[0], false, problem);
  if (!a) {
    write_tool_notice(c.operands[0] + ": " + problem);
    return 1;
  }
  platform::FileVar sink;
  platform::open_null_sink(sink);
  if (platform::take_io_result() != 0) {
    platform::close_quietly(INF);
    write_tool_notice("the null device cannot be opened");
    return 1;
  }
  Salvage s(*prefix, *a);
  s.run(sink);
  platform::release_sink(sink);
  platform::close_quietly(INF);
  s.report();
  return s.failed() ? 1 : 0;
}

}  // namespace vyko
