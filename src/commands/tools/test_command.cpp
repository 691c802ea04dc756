/*
 * Decodes the entries of each archive named on the command line and turns the verdicts into an
 * exit code. Each operand is opened, walked along its chain of headers and closed again before the
 * next one is touched.
 */
#include <cstdint>
#include <string>

#include "commands/shared/chain_walk.h"
#include "commands/tools/entry_check.h"
#include "commands/tools/tool_archive.h"
#include "commands/tools/tools.h"
#include "platform/files/files.h"

namespace vyko {
namespace {

// Tests one archive: a line per entry (with `quiet`, per damaged entry) and one for the
// archive. True when it is sound.
bool test_one(const std::string& given, bool quiet) {
  std::string problem;
  std::optional<OpenedArchive> a = open_tool_archive(given, true, problem);
  if (!a) {
    write_plain_line(shown_path(given) + ": " + problem);
    return false;
  }
  int entries = 0, damaged = 0;
  const ChainStop stop = walk_archive(*a, [&](const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
    ++entries;
    const EntryCheck check = check_entry(a->file, FILEHDR, CURLOC, a->size);
    if (!check.sound) ++damaged;
    if (!check.sound || !quiet) {
      write_plain_line(a->shown + ": " + shown_name(FILEHDR) + ": " + check.words);
    }
  });
  platform::close_quietly(a->file);
  const std::string broken = chain_words(stop, a->size);
  write_plain_line(a->shown + ": " + count_of(entries, "entry", "entries") + ", " +
                   std::to_string(entries - damaged) + " sound, " + std::to_string(damaged) +
                   " damaged" + (broken.empty() ? "" : "; the chain breaks: " + broken) +
                   (a->start == 0 ? "" : "; " + prefix_words(*a)));
  // A prefix counts against the archive even when every entry is sound, so a start of 5000 with no
  // damage still gives exit code 1.
  return damaged == 0 && broken.empty() && a->start == 0;
}

}  // namespace

int test_archives(const ToolCommand& c) {
  bool sound = true;
  // test_one stands left of && so that it still runs when an earlier archive has made `sound`
  // false.
  for (const std::string& given : c.operands) sound = test_one(given, c.quiet) && sound;
  return sound ? 0 : 1;
}

}  // namespace vyko
