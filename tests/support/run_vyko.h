#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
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

/// The directory of `t` as the program names it: its path with every link resolved
/// (getcwd's spelling; $TMPDIR may lead through a link).
std::string real_dir(const TempDir& t);

struct RunOptions {
  std::string cwd;                                       // empty: the current directory
  std::string stdin_data;                                // fed through a pipe, then closed
  bool keep_stdin_open = false;                          // stdin stays open after the data
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
  std::vector<int> closed;                               // standard descriptors closed
  rlim_t fsize_limit = RLIM_INFINITY;                    // RLIMIT_FSIZE, SIGXFSZ at default
  rlim_t nofile_limit = RLIM_INFINITY;                   // RLIMIT_NOFILE: descriptors it may have
  int timeout_ms = 30000;          // killed after this (4 times as long under a sanitizer)
  std::string binary;              // empty: vyko_binary()
  bool as_nobody = false;          // as user nobody when run by root
  bool own_process_group = false;  // a process group of its own
};

struct RunResult {
  std::string out;      // standard output, bytes as written
  std::string err;      // standard error
  int exit_code = -1;   // -1 when ended by a signal
  int term_signal = 0;  // the signal that ended it, 0 when none
  bool timed_out = false;
  bool no_privileges_to_drop = false;  // as_nobody could not be done: nothing was run
};

/// A running vyko: its standard output and error are read as they come, its standard
/// input is fed the options' data (and then closed, unless kept open).
class VykoProcess {
 public:
  VykoProcess(const std::vector<std::string>& args, const RunOptions& opt);
  ~VykoProcess();  // kills it when it still runs
  VykoProcess(const VykoProcess&) = delete;
  VykoProcess& operator=(const VykoProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Reads until standard output (`from_err`: standard error) holds `marker`; false after
  /// `timeout_ms` (4 times as long under a sanitizer) or when the stream ended without it.
  bool read_until(std::string_view marker, bool from_err = false, int timeout_ms = 10000);
  /// True while the process has not ended (reads what it wrote meanwhile).
  bool running();
  /// True while the process holds open a file in directory `dir` that has no name there
  /// yet (a restored file written without a name until it is complete), or whose name
  /// begins with `named` (a hidden temporary name, a file made under its name).
  bool writes_unnamed_in(const std::string& dir, const std::string& named = "");
  /// Sends `sig` to the process (`to_group`: to its process group, as a terminal sends
  /// Ctrl-C; needs own_process_group).
  void signal(int sig, bool to_group = false);
  /// Reads everything up to the end and waits for it (killed after the options' timeout).
  RunResult finish();
  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }

 private:
  // Start the child with `ends` (its standard input, output and error) and close `pipes`
  // in it.
  void spawn(const std::string& bin, std::vector<char*>& argv, const RunOptions& opt,
             const std::array<int, 3>& ends, const std::array<int, 6>& pipes);
  void fork_with_limits(const std::string& bin, std::vector<char*>& argv, const RunOptions& opt,
                        const std::array<int, 3>& ends, const std::array<int, 6>& pipes);
  bool pump(int timeout_ms);  // one round of reading and feeding; false when all is closed
  void note_end(int status);  // the child was reaped with this wait status
  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string stdin_data_;
  std::size_t in_off_ = 0;
  bool keep_stdin_open_ = false;
  int timeout_ms_ = 30000;
  bool reaped_ = false;
  bool signalled_ = false;  // a signal was sent: finish() leaves the input open
  int signal_ = 0;
  pid_t signal_target_ = 0;
  std::chrono::steady_clock::time_point signal_sent_;
  RunResult result_;
};

/// The path of the vyko binary under test ($VYKO_BIN, else the one this build made).
std::string vyko_binary();
/// The path of vyko with the fault layer of the tests ($VYKO_FAULT_BIN, else this build's).
std::string vyko_fault_binary();
/// Runs vyko with `args` (without the program name) to its end.
RunResult run_vyko(const std::vector<std::string>& args, const RunOptions& opt = {});
/// Reads a whole file ("" when missing).
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
/// The names under `dir`, relative to it: directories with a trailing "/", symbolic links
/// with "@", to see that a run made nothing where it should not.
std::set<std::string> tree_of(const std::string& dir);
/// The path of `relative` in the source tree: under $VYKO_SOURCE_DIR when it is set, else
/// in the tree these tests were compiled from.
std::string source_file(const std::string& relative);
/// `s` with every elapsed-seconds figure as N in the columns it took ("  12 seconds": "   N
/// seconds"): the figures vary from run to run, everything else (the padding of the field
/// too) is compared byte for byte.
std::string mask_seconds(const std::string& s);
/// Joins lines, each followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);
/// The four banner lines every run starts with.
std::string banner();

}  // namespace vyko::test
