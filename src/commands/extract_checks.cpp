/*
 * Judges an entry by its header alone, in a fixed order of header type, release level and
 * compression type; the first check that rules it out writes a message and returns true.
 */
#include <string>

#include "commands/extract_answer.h"
#include "commands/extract_entry.h"
#include "console/console.h"
#include "platform/code_page.h"
#include "platform/text_output.h"

namespace vyko {

bool entry_is_skipped(const FILEHEADER& FILEHDR) {
  const std::string name = platform::console_text(field_string(FILEHDR.FILENAME));
  if (FILEHDR.HEADERTYPE != 1) {
    platform::end_line();
    platform::write_line(std::string("\aUnidentified Header Type.  File was compressed with a ") +
                         " newer version. Skipping");
    platform::end_line();
    return true;
  }
  // A yes only gets past this check: a newer entry of unknown compression type is still skipped
  // below.
  if (FILEHDR.RELEASELEVEL > PGMRELLVL) {
    const bool yes = ask_yes("\aFile: " + name + " Compressed with version: " +
                             std::to_string(FILEHDR.RELEASELEVEL) + ". Decompress it? ");
    if (!yes) platform::write_text("Ignored ");
    platform::end_line();
    if (!yes) return true;
  }
  // restore_entry copies whatever is not COMPRESSED as stored data, so other types must stop here.
  if (FILEHDR.COMPRESSTYPE != UNCOMPRESSED && FILEHDR.COMPRESSTYPE != COMPRESSED) {
    platform::write_line("\aFile: " + name + " Compressed with Type: " +
                         std::to_string(FILEHDR.COMPRESSTYPE) + ". Unrecognized. Skipping ");
    return true;
  }
  return false;
}

}  // namespace vyko
