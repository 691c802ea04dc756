#pragma once
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Shared test helpers: a temporary directory and a runner for the real vyko binary.
namespace vyko::test {

/// A fresh directory under $TMPDIR, removed (with its contents) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string file(const std::string& name) const;
  void write(const std::string& name, const std::string& data) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

struct RunOptions {
  std::string cwd;                                        // empty: the current directory
  std::string stdin_data;                                 // fed through a pipe, then closed
  std::vector<std::pair<std::string, std::string>> env;   // added to the environment
  rlim_t fsize_limit = RLIM_INFINITY;                     // RLIMIT_FSIZE, SIGXFSZ ignored
  int timeout_ms = 30000;                                 // killed after this
  std::string binary;                                     // empty: vyko_binary()
};

struct RunResult {
  std::string out;        // standard output, bytes as written
  std::string err;        // standard error
  int exit_code = -1;     // -1 when ended by a signal
  int term_signal = 0;    // the signal that ended it, 0 when none
  bool timed_out = false;
};

/// The path of the vyko binary under test ($VYKO_BIN, else the one this build made).
std::string vyko_binary();
/// The path of vyko with the fault layer of the tests ($VYKO_FAULT_BIN, else this build's).
std::string vyko_fault_binary();
/// Runs vyko with `args` (without the program name).
RunResult run_vyko(const std::vector<std::string>& args, const RunOptions& opt = {});
/// Reads a whole file ("" when missing).
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
/// Joins lines, each followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);
/// The four banner lines every run starts with.
std::string banner();

}  // namespace vyko::test
