#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/shared/chain_walk.h"
#include "commands/shared/entry/failure.h"
#include "commands/shared/entry/output_file.h"
#include "commands/shared/entry/restore_data.h"
#include "commands/shared/entry/sinks.h"
#include "commands/shared/entry/verdict.h"
#include "commands/shared/entry_name.h"
#include "commands/tools/entry_selection.h"
#include "commands/tools/tool_archive.h"
#include "commands/tools/tools.h"
#include "platform/files/files.h"
#include "platform/files/stdout_file.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

class Extraction {
 public:
  Extraction(const ToolCommand& c, std::string prefix, OpenedArchive& archive)
      : c_(c), prefix_(std::move(prefix)), a_(archive) {}

  bool failed() const { return failed_; }
  void fail(const std::string& notice) {
    platform::notice(notice);
    failed_ = true;
  }

  void entry(const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
    const std::string name = shown_name(FILEHDR);
    const HeaderVerdict header = check_header(FILEHDR, CURLOC, a_.size);
    if (never_restored(header.verdict)) {
      return fail(name + ": " + verdict_words(header.verdict, FILEHDR, CURLOC, a_.size) +
                  ", not restored");
    }
    if (c_.to_stdout) return to_stdout(FILEHDR, CURLOC, header.verdict, name);
    to_file(FILEHDR, CURLOC, header.verdict, name);
  }

  bool stopped() const { return stopped_; }

 private:
  // The verdict on what was restored; false (with a notice, `what` naming it and `kept`
  // saying what became of it) when it is not sound.
  bool sound(Verdict verdict, const FILEHEADER& FILEHDR, std::int64_t CURLOC,
             const RestoredData& done, const std::string& what, const std::string& kept = "") {
    if (verdict == Verdict::sound) return true;
    fail(what + ": " + verdict_words(verdict, FILEHDR, CURLOC, a_.size, done.seen) + kept);
    return false;
  }

  void to_stdout(const FILEHEADER& FILEHDR, std::int64_t CURLOC, Verdict header,
                 const std::string& name) {
    platform::FileVar out;
    platform::bind_standard_output(out);
    FileSink sink(out);
    const RestoredData done = restore_data(a_.file, FILEHDR, CURLOC, sink);
    platform::release_sink(out);
    if (done.failure) {
      stopped_ = true;
      return fail(name + ": the restore stopped: " + tool_failure_words(*done.failure));
    }
    (void)sound(data_verdict(FILEHDR, header, done.seen), FILEHDR, CURLOC, done, name);
  }

  // Begins the output file; false (with a notice) when it is not to be written.
  bool begin_output(OutputFile& out, const std::string& path, const std::string& name, bool small) {
    if (out.begin_if_free(path, small)) return true;
    if (!platform::is_symlink(path) && platform::same_file(path, a_.path)) {
      fail(name + ": " + shown_path(path) + " is the archive being read, not restored");
      return false;
    }
    if (!c_.overwrite && name_is_taken(path)) {
      fail(shown_path(path) + " exists, kept (--overwrite replaces it)");
      return false;
    }
    if (out.begin(path, small)) return true;
    fail(shown_path(path) +
         ": not restored: " + failure_reason(pending_failure(FailedSide::output, path)));
    return false;
  }

  void to_file(const FILEHEADER& FILEHDR, std::int64_t CURLOC, Verdict header,
               const std::string& name) {
    const std::optional<std::string> host = output_host_name(FILEHDR.FILENAME);
    if (!host) return fail("\"" + name + "\" is not a plain file name, not restored");
    const std::string path = prefix_ + *host;
    platform::FileVar file;
    OutputFile out(file);
    if (!begin_output(out, path, name, restores_in_a_moment(FILEHDR))) return;
    const bool replaces = out.replaces();
    const RestoredData done = restore_data(a_.file, FILEHDR, CURLOC, out.sink());
    if (done.failure) {
      out.discard();
      const std::string left = replaces ? "; the file there is as it was" : "";
      if (done.failure->side == FailedSide::archive) {
        return fail(tool_failure_words(*done.failure) + "; " + shown_path(path) + " not restored" +
                    left);
      }
      return fail(shown_path(path) + ": not restored: " + failure_reason(*done.failure) + left);
    }
    // A damaged entry is kept, as D and R keep it, with the time stamp 0, where no file
    // stood; a file that stood there is never written over with it. Whole bytes whose
    // stream ends before the stored size are placed as sound, and the entry is named.
    const Verdict verdict = data_verdict(FILEHDR, header, done.seen);
    const FinishResult finished =
        out.finish(FILEHDR, data_whole(verdict), DamagedData::keep_marked);
    if (finished.failure) {
      return fail(shown_path(path) + ": not restored: " + failure_reason(*finished.failure) +
                  (replaces ? "; the file there is as it was" : ""));
    }
    const std::string shown = shown_path(path);
    (void)sound(verdict, FILEHDR, CURLOC, done, shown, damaged_outcome_words(finished.what));
    if (finished.what == Finished::placed || finished.what == Finished::kept_marked) {
      write_plain_line(shown);
    }
  }

  const ToolCommand& c_;
  std::string prefix_;
  OpenedArchive& a_;
  bool failed_ = false;
  bool stopped_ = false;
};

}  // namespace

int extract_entries(const ToolCommand& c) {
  std::string problem;
  std::optional<OpenedArchive> a = open_tool_archive(c.operands[0], true, problem);
  if (!a) {
    platform::notice(shown_path(c.operands[0]) + ": " + problem);
    return 1;
  }
  // The output directory is made only once there is an archive to restore from.
  const std::optional<std::string> prefix = output_prefix(c.to);
  if (!prefix) {
    platform::close_quietly(a->file);
    return 1;
  }
  std::vector<Selector> selectors = selectors_of(c);
  Extraction run(c, *prefix, *a);
  const ChainStop stop = walk_archive(*a, [&](const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
    if (!run.stopped() && selected(selectors, FILEHDR)) run.entry(FILEHDR, CURLOC);
  });
  platform::close_quietly(a->file);
  if (const std::string broken = chain_words(stop, a->size); !broken.empty()) {
    run.fail(a->shown + ": damaged: " + broken);
  }
  for (const Selector& s : selectors) {
    if (!s.matched) run.fail(shown_path(s.given) + ": no entry of " + a->shown + " matches");
  }
  // An archive behind a prefix (its notice given by the open) is not sound as a whole.
  return run.failed() || a->start != 0 ? 1 : 0;
}

}  // namespace vyko
