#include "commands/tools/tools.h"
namespace vyko {
int salvage_archive(const ToolCommand&) {
  return 1;
}
}  // namespace vyko
