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
#include "console/console.h"
#include "engine/engine.h"
#include "platform/files/attributes.h"
#include "platform/files/dos_mask.h"
#include "platform/files/fd_io.h"
#include "platform/files/file_times.h"
#include "platform/files/files.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "platform/files/stdout_file.h"
#include "platform/process/break_signal.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

// A name or mask from the command line, in the DOS form the stored names are compared in.
struct Selector {
  std::string given;
  std::string dos;  // upper-cased the DOS way
  bool matched = false;
};

std::vector<Selector> selectors_of(const ToolCommand& c) {
  std::vector<Selector> all;
  for (std::size_t i = 1; i < c.operands.size(); ++i) {
    std::string dos;
    if (!platform::dos_name_of(c.operands[i], dos)) dos = c.operands[i];
    all.push_back({c.operands[i], platform::dos_upper(dos), false});
  }
  return all;
}

// True when the entry is selected (every selector that matches it is marked).
bool selected(std::vector<Selector>& selectors, const FILEHEADER& FILEHDR) {
  if (selectors.empty()) return true;
  const std::string name = platform::dos_upper(field_string(FILEHDR.FILENAME));
  bool any = false;
  for (Selector& s : selectors) {
    if (platform::dos_mask_match(s.dos, name)) any = s.matched = true;
  }
  return any;
}

class Extraction {
 public:
  Extraction(const ToolCommand& c, std::string prefix) : c_(c), prefix_(std::move(prefix)) {}

  bool failed() const { return failed_; }
  void fail(const std::string& notice) {
    write_tool_notice(notice);
    failed_ = true;
  }

  void entry(const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
    const std::string name = shown_name(FILEHDR);
    if (FILEHDR.HEADERTYPE != 1) {
      return fail(name + ": unknown header type " + std::to_string(FILEHDR.HEADERTYPE) +
                  ", not restored");
    }
    if (FILEHDR.COMPRESSTYPE != COMPRESSED && FILEHDR.COMPRESSTYPE != UNCOMPRESSED) {
      return fail(name + ": unknown compression type " + std::to_string(FILEHDR.COMPRESSTYPE) +
                  ", not restored");
    }
    if (CURLOC + static_cast<std::int64_t>(kHeaderBytes) > INT32_MAX) {
      return fail(name + ": its data lies beyond what the format can address, not restored");
    }
    if (c_.to_stdout) return to_stdout(FILEHDR, CURLOC, name);
    to_file(FILEHDR, CURLOC, name);
  }

  bool stopped() const { return stopped_; }

 private:
  // The size and CRC of what was restored against the header; false (with a notice) when
  // they differ.
  bool whole(const RestoredData& done, const FILEHEADER& FILEHDR, const std::string& what) {
    if (const std::optional<std::string> wrong = data_problem(done, FILEHDR)) {
      fail(what + ": " + *wrong);
      return false;
    }
    return true;
  }

  void to_stdout(const FILEHEADER& FILEHDR, std::int64_t CURLOC, const std::string& name) {
    platform::FileVar out;
    platform::bind_standard_output(out);
    const RestoredData done = restore_data(INF, out, FILEHDR, CURLOC, true);
    platform::release_sink(out);
    if (done.failed) {
      (void)platform::take_io_result();
      stopped_ = true;
      return fail(name + ": the restore stopped (standard output or the archive failed)");
    }
    (void)whole(done, FILEHDR, name);
  }

  // Makes the output file in OUTF; false (with a notice) when it is not to be written.
  bool create_output(const std::string& path, const std::string& name) {
    if (platform::create_if_free(OUTF, path)) return true;
    if (!platform::is_symlink(path) && platform::same_file(path, INF.path)) {
      fail(name + ": " + path + " is the archive being read, not restored");
      return false;
    }
    if (!c_.overwrite && name_is_taken(path)) {
      fail(path + " exists, kept (--overwrite replaces it)");
      return false;
    }
    platform::assign_file(OUTF, path);
    platform::create_file(OUTF, true);
    if (platform::take_io_result() != 0) {
      fail(path + (platform::is_read_only_file(path) ? " is read-only, kept"
                                                     : " cannot be written, kept"));
      return false;
    }
    return true;
  }

  void to_file(const FILEHEADER& FILEHDR, std::int64_t CURLOC, const std::string& name) {
    const std::optional<std::string> host = output_host_name(FILEHDR.FILENAME);
    if (!host) return fail("\"" + name + "\" is not a plain file name, not restored");
    const std::string path = prefix_ + *host;
    {
      // A file that cannot be finished, or is left by a break, is removed: a later run
      // would take it for one restored.
      const platform::BreakHold hold;
      if (!create_output(path, name)) return;
      arm_output_removal(path);
    }
    (void)platform::take_short_write_reason();
    const RestoredData done = restore_data(INF, OUTF, FILEHDR, CURLOC, true);
    if (done.failed) {
      const std::string why = restore_failure(platform::take_io_result());
      remove_unfinished_output(path);
      return fail(path + ": the restore failed (" + why + "), removed");
    }
    // A damaged entry is kept, as D and R keep it, with the time stamp 0.
    const bool sound = whole(done, FILEHDR, path);
    platform::set_file_time(OUTF, static_cast<std::uint32_t>(sound ? FILEHDR.FILEDATE : 0));
    platform::close_file(OUTF);
    platform::set_attributes(OUTF, FILEHDR.FILEATTR);
    keep_output();
    if (const std::uint16_t e = platform::take_io_result(); e != 0) {
      platform::close_quietly(OUTF);
      return fail(path + ": its time stamp or attributes could not be set (DOS error " +
                  std::to_string(e) + ")");
    }
    write_plain_line(path);
  }

  const ToolCommand& c_;
  std::string prefix_;
  bool failed_ = false;
  bool stopped_ = false;
};

}  // namespace

int extract_entries(const ToolCommand& c) {
  // Standard output carries the entries' bytes and nothing else.
  if (c.to_stdout) platform::set_output_fd(2);
  const std::optional<std::string> prefix = output_prefix(c.to);
  if (!prefix) {
    write_tool_notice(c.to + ": not a directory that can be written into");
    return 1;
  }
  std::string problem;
  const std::optional<OpenedArchive> a = open_tool_archive(c.operands[0], true, problem);
  if (!a) {
    write_tool_notice(c.operands[0] + ": " + problem);
    return 1;
  }
  std::vector<Selector> selectors = selectors_of(c);
  Extraction run(c, *prefix);
  const ChainStop stop =
      walk_chain(INF, HeaderStep::fixed_size, [&](const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
        if (!run.stopped() && selected(selectors, FILEHDR)) run.entry(FILEHDR, CURLOC);
      });
  platform::close_quietly(INF);
  if (const std::string broken = chain_damage(stop, a->size); !broken.empty()) {
    run.fail(a->path + ": damaged: " + broken);
  }
  for (const Selector& s : selectors) {
    if (!s.matched) run.fail(s.given + ": no entry of " + a->path + " matches");
  }
  return run.failed() ? 1 : 0;
}

}  // namespace vyko
