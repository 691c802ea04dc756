// The D/R command driver is not built yet: it says so and ends with exit code 1, so
// that nothing pretends to work. This file goes when the driver lands.
#include "commands/process_decompress.h"
#include "platform/exit.h"
#include "platform/text_output.h"

namespace vyko {

std::uint16_t PROCESSDECOMPRESS(char) {
  platform::write_notice("vyko: the D/R command is not built yet");
  platform::end_program(1);
}

}  // namespace vyko
