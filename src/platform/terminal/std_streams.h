#pragma once

namespace vyko::platform {

/// Opens /dev/null on each of standard input, output and error that is closed, so that no
/// file the program opens later can take descriptor 0, 1 or 2 (the console would read
/// from it or write into it). The first thing the program does.
void open_closed_std_streams();

}  // namespace vyko::platform
