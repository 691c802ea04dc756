/*
 * Builds selectors from the operands and tests entries against them; the matched flags add up over
 * the calls.
 */
#include "commands/tools/entry_selection.h"

#include "platform/files/dos_mask.h"
#include "platform/text/code_page.h"

namespace vyko {

std::vector<Selector> selectors_of(const ToolCommand& c) {
  std::vector<Selector> all;
  for (std::size_t i = 1; i < c.operands.size(); ++i) {
    std::string dos;
    if (!platform::dos_name_of(c.operands[i], dos)) dos = c.operands[i];
    all.push_back({c.operands[i], dos, false});
  }
  return all;
}

bool selected(std::vector<Selector>& selectors, const FILEHEADER& FILEHDR) {
  if (selectors.empty()) return true;
  const std::string name = field_string(FILEHDR.FILENAME);
  bool any = false;
  for (Selector& s : selectors) {
    // No early exit: with A.TXT and *.TXT given, entry A.TXT must mark both selectors as matched.
    if (platform::stored_name_match(s.dos, name)) any = s.matched = true;
  }
  return any;
}

}  // namespace vyko
