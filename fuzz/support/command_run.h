#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The archive targets run the program's commands in-process, on an archive file written
// from the fuzzer's bytes: a scratch directory for the process, the whole program over a
// command line, and the directory listings the checks compare.
namespace vyko::fuzz {

/// A directory of this process under $TMPDIR (or /tmp), made on the first call and
/// removed with its contents when the process exits.
const std::string& work_dir();
/// Writes n bytes at `p` to the file `path`, replacing it.
void write_whole_file(const std::string& path, const std::uint8_t* p, std::size_t n);
/// The whole content of the file `path` ("" when missing).
std::string read_whole_file(const std::string& path);
/// The program over `args` (without the program name) in the directory `cwd`, as
/// run_program runs it but with keys taken from `keys` and console text sent to
/// /dev/null; returns the exit code and goes back to the directory it was in. The
/// files an early end leaves open (the OS would close them) are closed; any other
/// descriptor the run leaves open is a finding.
int run_command(const std::string& cwd, const std::vector<std::string>& args,
                const std::string& keys);
/// Sets the code page (437, 850, 866 or 1258) and the locale (UTF-8 or C) of the runs that
/// follow from the bits of `choice`, so that the input chooses them too.
void choose_code_page_and_locale(std::uint8_t choice);
/// The names in `dir`, not recursive, sorted.
std::vector<std::string> dir_names(const std::string& dir);
/// Removes `dir` with everything in it (no symbolic link is followed).
void remove_tree(const std::string& dir);

}  // namespace vyko::fuzz
