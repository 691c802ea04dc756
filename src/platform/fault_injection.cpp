/*
 * Makes one chosen disk read or write fail, or move half its bytes. The plan is parsed on first
 * use and kept for the run together with its call counters, so later changes to the environment
 * have no effect.
 */
#include "platform/fault_injection.h"

#include <cstdlib>
#include <string>

#include "platform/text_output.h"

namespace vyko::platform {
namespace {

struct FaultPlan {
  bool armed = false;
  FaultOp op = FaultOp::read;
  long nth = 0;            // the call that fails, counted from 1
  int err = 0;             // errno to fail with; 0 for a short count
  long calls[2] = {0, 0};  // calls seen so far, per op
};

// "<op>:<n>:<how>"; anything else leaves the plan unarmed.
FaultPlan parse(const char* text) {
  FaultPlan p;
  if (text == nullptr) return p;
  const std::string s(text);
  const auto c1 = s.find(':');
  // For "write:3:28", c1 is 5 and c2 is 7, giving op write, nth 3 and err 28. Without a first
  // colon npos is passed on, since npos + 1 would wrap to 0.
  const auto c2 = c1 == std::string::npos ? c1 : s.find(':', c1 + 1);
  if (c2 == std::string::npos) return p;
  const std::string op = s.substr(0, c1);
  const std::string how = s.substr(c2 + 1);
  if (op != "read" && op != "write") return p;
  p.op = op == "read" ? FaultOp::read : FaultOp::write;
  p.nth = std::strtol(s.c_str() + c1 + 1, nullptr, 10);
  p.err = how == "short" ? 0 : std::atoi(how.c_str());
  p.armed = p.nth > 0 && (how == "short" || p.err > 0);
  return p;
}

FaultPlan& plan() {
  static FaultPlan p = parse(std::getenv("VYKO_FAULT"));
  return p;
}

}  // namespace

bool fault_injection_armed() {
  return plan().armed;
}

int injected_fault(FaultOp op, int fd, std::size_t& n) {
  FaultPlan& p = plan();
  if (!p.armed || op != p.op || fd <= 2) return 0;
  // Equality makes the fault fire once; calls after the nth go through again.
  if (++p.calls[static_cast<int>(op)] != p.nth) return 0;
  write_notice("vyko: injected fault: " + std::string(op == FaultOp::read ? "read " : "write ") +
               std::to_string(p.nth) + (p.err ? " errno " + std::to_string(p.err) : " short"));
  // A short fault returns 0 and acts through `n` alone: 512 becomes 256, and 1 becomes 0.
  if (p.err == 0) n /= 2;
  return p.err;
}

}  // namespace vyko::platform
