#pragma once
#include <string_view>

// The yes/no questions of the extract command.
namespace vyko {

/// Drains the keyboard, writes `question` and waits for one key (not echoed). True when
/// the key is Y (scan code $15, whatever the shift state). Ends the program by SIGINT, as a
/// break, when the key is Ctrl-C ($2E03).
bool ask_yes(std::string_view question);

}  // namespace vyko
