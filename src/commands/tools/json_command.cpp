#include "commands/tools/tools.h"
namespace vyko {
int list_archives_as_json(const ToolCommand&) {
  return 1;
}
}  // namespace vyko
