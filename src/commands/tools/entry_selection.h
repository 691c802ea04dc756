#pragma once
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "commands/tools/tool_options.h"

// The entries a command line chooses by their stored names (--extract, --tar): names or DOS
// masks, matched by platform::stored_name_match whatever bytes a stored name holds
// (`*.*` every name, `*` names without an extension, any case); all when none is given.
namespace vyko {

/// A name or mask from the command line, in the DOS form the stored names are compared in.
struct Selector {
  std::string given;
  std::string dos;  // the code page's bytes of `given` (its own bytes when it has none)
  bool matched = false;
};

/// The selectors of `c`: its operands after the archive.
std::vector<Selector> selectors_of(const ToolCommand& c);

/// True when the entry FILEHDR is chosen (every selector that matches it is marked): always
/// when there are no selectors. The name is FILENAME read as every command reads it.
bool selected(std::vector<Selector>& selectors, const FILEHEADER& FILEHDR);

}  // namespace vyko
