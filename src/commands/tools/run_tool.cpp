#include "commands/tools/tools.h"
#include "platform/files/files.h"

namespace vyko {

int run_tool(const ToolCommand& c) {
  switch (c.kind) {
    case ToolKind::test:
      return test_archives(c);
    case ToolKind::json:
      return list_archives_as_json(c);
    case ToolKind::extract:
      return extract_entries(c);
    case ToolKind::salvage:
      return salvage_archive(c);
  }
  return kUsageError;
}

}  // namespace vyko
