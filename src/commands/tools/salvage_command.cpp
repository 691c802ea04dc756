#include <algorithm>
#include <cstdint>
#include <map>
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

// A signature that heads an entry's header: the type of a file's entry behind it. Every
// such header is tried, or named with why it is not; a signature in other bytes mostly is
// not one.
bool is_found_header(const FILEHEADER& h) {
  return h.HEADERTYPE == kFileHeaderType;
}

// What the header check finds wrong with the found header `h` at `at`: sound when it is
// worth decoding into its file (when its name can be created as one plain file).
Verdict header_problem(const FILEHEADER& h, std::int64_t at, std::int64_t archive_size) {
  const HeaderVerdict v = check_header(h, at, archive_size);
  if (v.verdict == Verdict::sound && v.odd_header_size) return Verdict::odd_header_size;
  return v.verdict;
}

// The suffix of the file a damaged entry's bytes are kept in (--keep-damaged).
inline constexpr const char* kDamagedSuffix = ".damaged";

// A stretch of the file that no recovered entry covers.
struct Stretch {
  std::int64_t from = 0, to = 0;  // [from, to)
};

class Salvage {
 public:
  Salvage(std::string prefix, OpenedArchive& a, bool keep_damaged)
      : prefix_(std::move(prefix)), a_(a), keep_damaged_(keep_damaged) {}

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
      if (!is_found_header(h)) continue;
      const Verdict problem = header_problem(h, at, a_.size);
      if (never_restored(problem) || (problem != Verdict::sound && !keep_damaged_)) {
        not_recovered(h, at, verdict_words(problem, h, at, a_.size));
        continue;
      }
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
      const std::optional<std::int64_t> end = deliver(h, at, problem);
      if (output_failed_) break;
      if (!end) continue;
      if (at > covered_to) gaps_.push_back({covered_to, at});
      covered_to = p = *end;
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
    std::string summary = a_.shown + ": " + count_of(recovered_, "entry", "entries") + " recovered";
    if (keep_damaged_) summary += ", " + std::to_string(kept_damaged_) + " kept damaged";
    summary += "; ";
    if (output_failed_) {
      summary += "the output could not be written, so the rest of the archive was not searched";
    } else if (gaps_.empty()) {
      summary += "every byte belongs to one";
    } else {
      summary += count_of(lost, "byte", "bytes") + " in " +
                 count_of(static_cast<std::int64_t>(gaps_.size()), "stretch", "stretches") +
                 " belong to none";
    }
    if (short_streams_ > 0) {
      summary += "; " + count_of(short_streams_, "entry", "entries") +
                 " with a stored size beyond its stream";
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

  // A name begun for an entry's file: `base`, or `base` with `number` after a dot.
  struct Named {
    std::string base;
    int number = 0;
    std::string name() const { return number == 0 ? base : base + "." + std::to_string(number); }
  };

  // Begins the entry's file under the name `base`, or the first free numbered one; nothing
  // when a name that is free cannot be made (the failure pending: the directory refuses it).
  // The search for a name begins where the last one of `base` left off: every name before
  // that is taken (nothing here removes a file it did not make), so many entries of one
  // name cost one try each, not one per entry before them.
  std::optional<Named> begin_output(OutputFile& out, const std::string& base, bool small) {
    for (Named n{base, next_number_[base]}; n.number <= kMaxNumber; ++n.number) {
      const std::string path = prefix_ + n.name();
      next_number_[base] = n.number;
      if (out.begin_if_free(path, small)) return n;
      if (!name_is_taken(path)) {
        if (out.begin(path, small)) return n;
        return std::nullopt;
      }
    }
    platform::set_io_failure(platform::kDosAccessDenied, 0, "every numbered name is taken");
    return std::nullopt;
  }

  // "not recovered: NAME at offset N: WHY": a found header whose entry is not delivered.
  void not_recovered(const FILEHEADER& h, std::int64_t at, const std::string& why) {
    write_plain_line("not recovered: " + shown_name(h) + " at offset " + std::to_string(at) + ": " +
                     why);
  }

  // The output could not be written: said once, and the search ends.
  void output_failure(const std::string& what, const Failure& f) {
    platform::notice(what + ": " + failure_reason(f) + "; the rest is not searched");
    output_failed_ = true;
    failed_ = true;
  }

  // What restoring an entry into a file gave.
  struct Restored {
    bool done = false;  // restored and finished (false: a failure, said, the file gone)
    Verdict verdict = Verdict::sound;
    DataSeen seen;
    std::string path;  // the file, as the lines name it
    bool numbered = false;
    Finished what = Finished::removed;
  };

  // Restores the entry `h` at `at` (its header check gave `header`) into a file named
  // `base` (or numbered), finished as `damaged` says for data that is not whole.
  Restored restore_into(const FILEHEADER& h, std::int64_t at, Verdict header,
                        const std::string& base, DamagedData damaged) {
    Restored r;
    const std::string where = shown_name(h) + " at offset " + std::to_string(at);
    platform::FileVar file;
    OutputFile out(file);
    const std::optional<Named> made = begin_output(out, base, restores_in_a_moment(h));
    if (!made) {
      output_failure(
          where + ": cannot be created in " +
              (prefix_.empty() ? std::string("the current directory") : shown_path(prefix_)),
          pending_failure(FailedSide::output, prefix_ + base));
      return r;
    }
    r.path = prefix_ + made->name();
    r.numbered = made->number != 0;
    const RestoredData done = restore_data(a_.file, h, at, out.sink());
    work_ += work_of(h, at);
    if (done.failure) {
      out.discard();
      if (done.failure->side == FailedSide::output) {
        output_failure(shown_path(r.path) + " could not be written", *done.failure);
      } else {
        read_failed_ = true;
        read_reason_ = failure_reason(*done.failure);
      }
      return r;
    }
    r.seen = done.seen;
    r.verdict = data_verdict(h, header, done.seen);
    const bool whole = damaged == DamagedData::remove && data_whole(r.verdict);
    if (!whole && damaged == DamagedData::keep_marked && done.seen.size == 0) {
      out.discard();  // nothing of it could be read: no empty file is kept for it
      r.done = true;
      return r;
    }
    const FinishResult finished = out.finish(h, whole, damaged);
    if (finished.failure) {
      output_failure(shown_path(r.path) + " could not be finished", *finished.failure);
      return r;
    }
    r.what = finished.what;
    r.done = true;
    if (r.what == Finished::placed || r.what == Finished::kept_marked) {
      next_number_[base] = made->number + 1;
    }
    return r;
  }

  // Tries the found header `h` at `at`, whose header check gave `header`: decoded once into
  // its file, kept only when the entry is proven whole (sound, or whole bytes whose stream
  // ends before its stored size); with --keep-damaged, an entry that fails its check is
  // kept as NAME.EXT.damaged (decoded into it, again when its data turned out damaged).
  // The end of the bytes a recovered entry covers (for a stream that ends early, its
  // stream's end: the search goes on behind it); nothing when it is not recovered.
  std::optional<std::int64_t> deliver(const FILEHEADER& h, std::int64_t at, Verdict header) {
    const std::string where = shown_name(h) + " at offset " + std::to_string(at);
    const std::string host = *output_host_name(h.FILENAME);
    const std::int64_t data_pos = at + static_cast<std::int64_t>(kHeaderBytes);
    std::string why;
    if (header == Verdict::sound) {
      const Restored r = restore_into(h, at, header, host, DamagedData::remove);
      if (!r.done) return std::nullopt;
      why = verdict_words(r.verdict, h, at, a_.size, r.seen);
      if (r.what == Finished::placed) {
        if (r.numbered) {
          platform::notice(where + " is delivered as " + shown_path(r.path) + ": the name " +
                           shown_path(host) + " was taken");
        }
        std::string line = "recovered: " + where + ", " +
                           count_of(h.ORIGFILESIZE, "byte", "bytes") + ", as " + shown_path(r.path);
        if (r.verdict == Verdict::stream_ends_early) {
          // Its stored size hides the bytes behind its stream: they are searched.
          line += " (its stream ends after " + std::to_string(r.seen.stream_bytes) + " of its " +
                  std::to_string(h.COMPFILESIZE) + " stored bytes; the rest is searched)";
          ++short_streams_;
          failed_ = true;
        }
        write_plain_line(line);
        // A compressed entry covers its stream, which is its stored size when that is true.
        return data_pos + (r.seen.stream_bytes >= 0 ? r.seen.stream_bytes : h.COMPFILESIZE);
      }
      if (!keep_damaged_) {
        not_recovered(h, at, why);
        return std::nullopt;
      }
    } else {
      why = verdict_words(header, h, at, a_.size);
    }
    const Restored kept =
        restore_into(h, at, header, host + kDamagedSuffix, DamagedData::keep_marked);
    if (!kept.done) return std::nullopt;
    if (kept.what != Finished::kept_marked) {
      not_recovered(h, at, why + "; no byte of it could be read");
      return std::nullopt;
    }
    ++kept_damaged_;
    write_plain_line("kept damaged: " + where + ": " + why + "; " +
                     count_of(kept.seen.size, "byte", "bytes") + " as " + shown_path(kept.path));
    return std::nullopt;
  }

  std::string prefix_;
  OpenedArchive& a_;
  std::vector<Stretch> gaps_;
  std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(kWindowBytes);
  std::int64_t window_at_ = 0;
  std::size_t window_len_ = 0;
  bool read_failed_ = false;
  std::string read_reason_;                 // why the read failed
  bool output_failed_ = false;              // the output could not be written: the search ended
  std::int64_t work_ = 0;                   // bytes read by the candidates tried
  std::int64_t untried_ = 0;                // candidates left untried at the work limit
  bool keep_damaged_ = false;               // --keep-damaged
  std::map<std::string, int> next_number_;  // per name: the first number that may be free
  int recovered_ = 0;
  int kept_damaged_ = 0;
  int short_streams_ = 0;  // recovered entries whose stream ends before their stored size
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
  Salvage s(*prefix, *a, c.keep_damaged);
  s.run();
  platform::close_quietly(a->file);
  s.report();
  return s.failed() ? 1 : 0;
}

}  // namespace vyko
