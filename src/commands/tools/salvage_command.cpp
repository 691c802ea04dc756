#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/shared/entry/failure.h"
#include "commands/shared/entry/output_file.h"
#include "commands/shared/entry/restore_data.h"
#include "commands/shared/entry/verdict.h"
#include "commands/shared/entry_name.h"
#include "commands/tools/tool_archive.h"
#include "commands/tools/tools.h"
#include "engine/engine.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// Numbered names tried for a second entry of one name (NAME.EXT.1, NAME.EXT.2, ...).
inline constexpr int kMaxNumber = 9999;
// The file is searched for headers this many bytes at a time.
inline constexpr std::size_t kWindowBytes = std::size_t{1} << 20;
// Trying candidates reads at most kWorkPerByte bytes per byte of the file (kMinWork at
// least): a file full of headers that each claim the rest of it would otherwise take time
// that grows with the square of its size. The candidates beyond the limit are counted and
// reported, never tried.
inline constexpr std::int64_t kWorkPerByte = 16;
inline constexpr std::int64_t kMinWork = std::int64_t{256} << 20;

// A header worth decoding (when its name can be created as one plain file): one the header
// check finds nothing wrong with, of the size a header has.
bool is_candidate(const FILEHEADER& h, std::int64_t at, std::int64_t archive_size) {
  const HeaderVerdict v = check_header(h, at, archive_size);
  return v.verdict == Verdict::sound && !v.odd_header_size;
}

// A stretch of the file that no recovered entry covers.
struct Stretch {
  std::int64_t from = 0, to = 0;  // [from, to)
};

class Salvage {
 public:
  Salvage(std::string prefix, OpenedArchive& a) : prefix_(std::move(prefix)), a_(a) {}

  bool failed() const { return failed_; }

  void run() {
    std::int64_t covered_to = 0;  // the end of the last recovered entry
    std::int64_t p = 0;
    const std::int64_t budget =
        a_.size > INT64_MAX / kWorkPerByte ? INT64_MAX : std::max(kMinWork, a_.size * kWorkPerByte);
    while (const std::optional<std::int64_t> found = next_signature(p)) {
      const std::int64_t at = *found;
      p = at + 1;
      const FILEHEADER h = decode_header(window_.data() + (at - window_at_));
      if (!is_candidate(h, at, a_.size)) continue;
      if (!output_host_name(h.FILENAME)) {
        platform::notice(shown_name(h) + " at offset " + std::to_string(at) +
                         ": not a plain file name, skipped");
        failed_ = true;
        continue;
      }
      if (work_ > budget) {
        ++untried_;
        continue;
      }
      const bool delivered = deliver(h, at);
      work_ += work_of(h, at);
      if (output_failed_) break;
      if (!delivered) continue;
      if (at > covered_to) gaps_.push_back({covered_to, at});
      covered_to = p = at + static_cast<std::int64_t>(kHeaderBytes) + h.COMPFILESIZE;
      ++recovered_;
    }
    // Where the output could not be written, the rest was not searched: it is not said to
    // belong to no entry.
    if (!output_failed_ && covered_to < a_.size) gaps_.push_back({covered_to, a_.size});
    if (read_failed_) {
      platform::notice(a_.shown + ": a read failed at offset " + std::to_string(p) + " (" +
                       read_reason_ + "), the rest is not searched");
      failed_ = true;
    }
    if (untried_ > 0) {
      platform::notice(a_.shown + ": " + count_of(untried_, "header", "headers") +
                       " not tried: the work limit (" + std::to_string(budget) +
                       " bytes decoded) was reached");
      failed_ = true;
    }
  }

  void report() {
    std::int64_t lost = 0;
    for (const Stretch& s : gaps_) {
      lost += s.to - s.from;
      write_plain_line("no entry: " + count_of(s.to - s.from, "byte", "bytes") + " at offset " +
                       std::to_string(s.from) + " to " + std::to_string(s.to - 1));
    }
    std::string summary =
        a_.shown + ": " + count_of(recovered_, "entry", "entries") + " recovered; ";
    if (output_failed_) {
      summary += "the output could not be written, so the rest of the archive was not searched";
    } else if (gaps_.empty()) {
      summary += "every byte belongs to one";
    } else {
      summary += count_of(lost, "byte", "bytes") + " in " +
                 count_of(static_cast<std::int64_t>(gaps_.size()), "stretch", "stretches") +
                 " belong to none";
    }
    write_plain_line(summary);
    if (!gaps_.empty() || output_failed_) failed_ = true;
  }

 private:
  // Reads the window of the file from `from` on; false when nothing could be read.
  bool load_window(std::int64_t from) {
    window_at_ = from;
    window_len_ = 0;
    platform::seek_file(a_.file, from);
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(a_.size - from, static_cast<std::int64_t>(window_.size())));
    platform::block_read(a_.file, window_.data(), want, &window_len_);
    if (const platform::IoFailure e = platform::take_io_failure(); e.result != 0) {
      read_failed_ = true;
      read_reason_ = platform::reason_of(e);
      window_len_ = 0;
    }
    return window_len_ > 0;
  }

  // The position of the next signature at or after `from` with a whole header behind it
  // in the window; nothing at the end of the file. The file is read one window at a time,
  // so that memory stays the same whatever its size; a file that shrinks meanwhile ends
  // where a read comes back short.
  std::optional<std::int64_t> next_signature(std::int64_t from) {
    const auto sig = VALIDSIG;
    const auto header = static_cast<std::int64_t>(kHeaderBytes);
    for (;;) {
      if (from + header > a_.size || read_failed_) return std::nullopt;
      const std::int64_t end = window_at_ + static_cast<std::int64_t>(window_len_);
      if (from < window_at_ || from + header > end) {
        if (!load_window(from) || window_len_ < kHeaderBytes) return std::nullopt;
        continue;
      }
      const auto last = window_.begin() + static_cast<std::ptrdiff_t>(window_len_);
      const auto it =
          std::search(window_.begin() + (from - window_at_), last, sig.begin(), sig.end());
      const std::int64_t at = window_at_ + (it - window_.begin());
      if (it != last && at + header <= end) return at;
      // The window reaches the end of the file (or where a read found it now ends).
      if (end >= a_.size || window_len_ < window_.size()) return std::nullopt;
      // Not in this window, or its header runs past it: the next window starts with the
      // bytes that may still begin one.
      from = it != last ? at : end - static_cast<std::int64_t>(sig.size() - 1);
      if (!load_window(from) || window_len_ < kHeaderBytes) return std::nullopt;
    }
  }

  // What trying the candidate `h` at `at` cost: the bytes read from its data on (a
  // compressed stream is decoded to its end code, wherever that is).
  std::int64_t work_of(const FILEHEADER& h, std::int64_t at) const {
    const std::int64_t read =
        h.COMPRESSTYPE == COMPRESSED
            ? last_bytes_read()
            : std::min<std::int64_t>(h.ORIGFILESIZE,
                                     a_.size - at - static_cast<std::int64_t>(kHeaderBytes));
    return std::max<std::int64_t>(read, 0) + 1;
  }

  // Begins the entry's file under its own name, or the first free numbered one; nothing
  // when a name that is free cannot be made (the failure pending: the directory refuses it).
  std::optional<std::string> begin_output(OutputFile& out, const std::string& host, bool small) {
    for (int n = 0; n <= kMaxNumber; ++n) {
      const std::string name = n == 0 ? host : host + "." + std::to_string(n);
      if (out.begin_if_free(prefix_ + name, small)) return name;
      if (!name_is_taken(prefix_ + name)) {
        if (out.begin(prefix_ + name, small)) return name;
        return std::nullopt;
      }
    }
    platform::set_io_failure(platform::kDosAccessDenied, 0, "every numbered name is taken");
    return std::nullopt;
  }

  // The output could not be written: said once, and the search ends.
  void output_failure(const std::string& what, const Failure& f) {
    platform::notice(what + ": " + failure_reason(f) + "; the rest is not searched");
    output_failed_ = true;
    failed_ = true;
  }

  // Decodes the candidate at `at` once, into its file, and keeps the file only when the
  // entry is proven whole; false (with a line or a notice) when it is not delivered.
  bool deliver(const FILEHEADER& h, std::int64_t at) {
    const std::string name = shown_name(h);
    const std::string where = name + " at offset " + std::to_string(at);
    const std::string host = *output_host_name(h.FILENAME);
    platform::FileVar file;
    OutputFile out(file);
    const std::optional<std::string> made = begin_output(out, host, restores_in_a_moment(h));
    if (!made) {
      output_failure(
          where + ": cannot be created in " +
              (prefix_.empty() ? std::string("the current directory") : shown_path(prefix_)),
          pending_failure(FailedSide::output, prefix_ + host));
      return false;
    }
    const std::string path = prefix_ + *made;
    const RestoredData done = restore_data(a_.file, h, at, out.sink());
    if (done.failure) {
      out.discard();
      if (done.failure->side == FailedSide::output) {
        output_failure(shown_path(path) + " could not be written", *done.failure);
      } else {
        read_failed_ = true;
        read_reason_ = failure_reason(*done.failure);
      }
      return false;
    }
    const Verdict verdict = data_verdict(h, Verdict::sound, done.seen);
    const FinishResult finished = out.finish(h, verdict == Verdict::sound, DamagedData::remove);
    if (finished.failure) {
      output_failure(shown_path(path) + " could not be finished", *finished.failure);
      return false;
    }
    if (finished.what != Finished::placed) {
      write_plain_line("not recovered: " + where + ": " +
                       verdict_words(verdict, h, at, a_.size, done.seen));
      return false;
    }
    if (*made != host) {
      platform::notice(where + " is delivered as " + shown_path(path) + ": the name " +
                       shown_path(host) + " was taken");
    }
    write_plain_line("recovered: " + where + ", " + count_of(h.ORIGFILESIZE, "byte", "bytes") +
                     ", as " + shown_path(path));
    return true;
  }

  std::string prefix_;
  OpenedArchive& a_;
  std::vector<Stretch> gaps_;
  std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(kWindowBytes);
  std::int64_t window_at_ = 0;
  std::size_t window_len_ = 0;
  bool read_failed_ = false;
  std::string read_reason_;     // why the read failed
  bool output_failed_ = false;  // the output could not be written: the search ended
  std::int64_t work_ = 0;       // bytes read by the candidates tried
  std::int64_t untried_ = 0;    // candidates left untried at the work limit
  int recovered_ = 0;
  bool failed_ = false;
};

}  // namespace

int salvage_archive(const ToolCommand& c) {
  std::string problem;
  std::optional<OpenedArchive> a = open_tool_archive(c.operands[0], false, problem);
  if (!a) {
    platform::notice(shown_path(c.operands[0]) + ": " + problem);
    return 1;
  }
  // The output directory is made only once there is a file to search.
  const std::optional<std::string> prefix = output_prefix(c.to);
  if (!prefix) {
    platform::close_quietly(a->file);
    return 1;
  }
  Salvage s(*prefix, *a);
  s.run();
  platform::close_quietly(a->file);
  s.report();
  return s.failed() ? 1 : 0;
}

}  // namespace vyko
