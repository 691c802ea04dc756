#pragma once
#include <unistd.h>

#include "platform/terminal/keyboard.h"

namespace vyko::test {

/// Makes `fd` standard input while it lives (the keyboard forgets any look-ahead), then
/// puts the old standard input back.
class StdinSwap {
 public:
  explicit StdinSwap(int fd) : saved_(::dup(0)) {
    ::dup2(fd, 0);
    platform::reset_keyboard();
  }
  ~StdinSwap() {
    ::dup2(saved_, 0);
    ::close(saved_);
    platform::reset_keyboard();
  }
  StdinSwap(const StdinSwap&) = delete;
  StdinSwap& operator=(const StdinSwap&) = delete;

 private:
  int saved_;
};

}  // namespace vyko::test
