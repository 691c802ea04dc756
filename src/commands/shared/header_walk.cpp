#include "commands/shared/header_walk.h"

#include "console/console.h"
#include "platform/text/text_output.h"

namespace vyko {

void end_corrupted_archive() {
  end_with_message("\aCompress file is corrupted.  Invalid signature found", 1);
}

void walk_headers(platform::FileVar& archive, HeaderStep step, const HeaderVisitor& visit) {
  const ChainStop stop = walk_chain(archive, step, visit);
  switch (stop.what) {
    case ChainEnd::end_of_file:
    case ChainEnd::cut_header:
      return;  // the end of the archive, or a cut-off header
    case ChainEnd::read_error:
      CHECKIO(archive);
      return;
    case ChainEnd::no_signature:
    case ChainEnd::bad_step:
      // A step that does not move past a header (or out of the 32-bit range) could make
      // the walk go round for ever: the archive is damaged. Where, in the words every
      // command uses, on standard error.
      platform::notice(printable(archive.path) + ": damaged: " + chain_words(stop, stop.at));
      end_corrupted_archive();
  }
}

}  // namespace vyko
