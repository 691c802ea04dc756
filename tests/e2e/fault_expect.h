#pragma once
// Faults injected into the real binary: the fault seam's environment variable, and the
// three ways a command may end after a disk failure.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/run_vyko.h"

namespace vyko::test {

/// How a run that met a disk failure ended.
enum class Ending { check_io, engine, disk_full, none };

inline const std::string ENGINE_FAILURE_END =
    "\r\n\n\aSEVERE DISK I/O ERROR IN MODULE: VYKO1213.OBJ COMPRESS/DECOMPRESS\r\n\n"
    "CLEANING UP AND RETURNING TO CALLING ROUTINE\r\n\n\a"
    "\r\nError: 0 returned from VYKO1213.OBJ - Program Terminated\r\n\r\n";
inline const std::string DISK_FULL_END = "\r\n\aDISK FULL???\a\r\n\aDISK FULL???\a\r\n\r\n";

/// What a run's output ends with; for CHECKIO's report also its I/O result and file name.
struct RunEnding {
  Ending how = Ending::none;
  int io_result = 0;
  std::string file;
  std::string before;  // the output in front of the ending
};

inline RunEnding ending_of(const std::string& out) {
  RunEnding e;
  static const std::regex check_io(
      "\r\n\aIOResult: +([0-9]+) DOS Error: +[0-9]+ while reading/writing File: ([^\r]*)"
      "\r\nPress any key to continue\\.\\.\\.\\.\a\r\n\r\n$");
  std::smatch m;
  if (out.ends_with(ENGINE_FAILURE_END)) {
    e.how = Ending::engine;
    e.before = out.substr(0, out.size() - ENGINE_FAILURE_END.size());
  } else if (out.ends_with(DISK_FULL_END)) {
    e.how = Ending::disk_full;
    e.before = out.substr(0, out.size() - DISK_FULL_END.size());
  } else if (std::regex_search(out, m, check_io)) {
    e.how = Ending::check_io;
    e.io_result = std::stoi(m[1]);
    e.file = m[2];
    e.before = out.substr(0, static_cast<std::size_t>(m.position(0)));
  }
  return e;
}

/// A fault the fault layer injects: "<op>:<n>:<errno|short>", op one of fault_operations().
struct Fault {
  std::string op;
  int nth;
  std::string how;
  std::string text() const { return op + ":" + std::to_string(nth) + ":" + how; }
};

/// `opt` for vyko with the fault layer, the fault armed; without helper threads unless
/// `opt` says how many.
inline RunOptions with_fault(RunOptions opt, const Fault& f) {
  opt.binary = vyko_fault_binary();
  opt.env.emplace_back("VYKO_FAULT", f.text());
  bool threads_set = false;
  for (const auto& [name, value] : opt.env) threads_set = threads_set || name == "VYKO_THREADS";
  if (!threads_set) opt.env.emplace_back("VYKO_THREADS", "0");
  return opt;
}

/// True when the run met the injected fault (the seam says so on standard error).
inline bool fault_fired(const RunResult& r) {
  return r.err.find("vyko: injected fault: ") != std::string::npos;
}

/// Number of times `needle` occurs in `s`.
inline std::size_t count_of(const std::string& s, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace vyko::test
