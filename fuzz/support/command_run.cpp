/*
 * Runs the whole program inside the fuzzing process and supplies the files and listings that
 * targets check around it. A target writes its archive under work_dir, calls run_command, then
 * compares what read_whole_file and dir_names report. Since later inputs run in the same process,
 * each run starts from reset program state and must give back the current directory and its
 * descriptors. Setup failures and leaks end in finding, which aborts.
 */
#include "command_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "commands/shared/program_state.h"
#include "main/run_program.h"
#include "platform/process/break_signal.h"
#include "platform/process/exit.h"
#include "platform/process/params.h"
#include "platform/terminal/keyboard.h"
#include "platform/text/code_page.h"
#include "scratch_files.h"

namespace vyko::fuzz {
namespace {

std::string g_work;

void remove_work_dir() {
  if (!g_work.empty()) remove_tree(g_work);
}

// The lowest free descriptor number: a descriptor a run leaves open takes it.
int lowest_free_descriptor() {
  // With just 0 to 4 open this gives 5; if a run leaks 5, the next probe gives 6, and run_command
  // sees the difference.
  const int fd = ::dup(2);
  if (fd >= 0) ::close(fd);
  return fd;
}

void close_if_open(platform::FileVar& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
}

}  // namespace

const std::string& work_dir() {
  if (g_work.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vyko_fuzz_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) finding("no work directory");
    g_work = pattern;
    // Registered once, when the directory is made; finding aborts, which skips exit handlers, so
    // the directory then stays on disk.
    std::atexit(remove_work_dir);
  }
  return g_work;
}

void write_whole_file(const std::string& path, const std::uint8_t* p, std::size_t n) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) finding("cannot write the archive file");
  if (n > 0 && ::write(fd, p, n) != static_cast<ssize_t>(n)) finding("short archive write");
  ::close(fd);
}

std::string read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const std::string bytes = all_bytes(fd);
  ::close(fd);
  return bytes;
}

int run_command(const std::string& cwd, const std::vector<std::string>& args,
                const std::string& keys) {
  // Must come before the descriptor probe: its first call opens /dev/null for good, which would
  // otherwise count as a leak.
  quiet_console();
  static const std::string home = [] {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr) finding("no current directory");
    return std::string(buf);
  }();
  if (::chdir(cwd.c_str()) != 0) finding("cannot enter the run directory");
  const int free_before = lowest_free_descriptor();
  std::vector<const char*> argv = {"vyko"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  // run_program would reset the keyboard to standard input; the keys must come from the
  // script, so the same steps are taken here with the script set after the reset.
  reset_program_state();
  platform::set_key_script(keys);
  platform::set_params(static_cast<int>(argv.size()), argv.data());
  // Stays -1 when program_entry returns without throwing ProgramExit, so that case differs from
  // the exit codes 0 and 1.
  int code = -1;
  try {
    program_entry();
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  }
  platform::clear_break_cleanup();
  close_if_open(INF);
  close_if_open(OUTF);
  if (::chdir(home.c_str()) != 0) finding("cannot go back to the starting directory");
  if (lowest_free_descriptor() != free_before) finding("a descriptor was left open");
  return code;
}

// A choice of 6 (binary 110) picks page 866 from its low two bits and locale C from bit 2; higher
// bits are ignored.
void choose_code_page_and_locale(std::uint8_t choice) {
  static const char* const kPages[] = {"437", "850", "866", "1258"};
  ::setenv("VYKO_CODEPAGE", kPages[choice & 3], 1);
  ::setenv("LC_ALL", (choice & 4) != 0 ? "C" : "C.UTF-8", 1);
  platform::forget_code_page();
}

std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void remove_tree(const std::string& dir) {
  for (const std::string& n : dir_names(dir)) {
    const std::string p = dir + "/" + n;
    struct stat st;
    // lstat looks at the link itself, so a link to a directory is unlinked and its target is left
    // alone.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      remove_tree(p);
    } else {
      ::unlink(p.c_str());
    }
  }
  ::rmdir(dir.c_str());
}

}  // namespace vyko::fuzz
