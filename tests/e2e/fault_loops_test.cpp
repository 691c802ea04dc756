// Every host operation failing in turn: for each operation the fault layer knows, the
// add, extract and list commands run with its Nth call failing, for N = 1, 2, ... until a
// run makes fewer calls than that. Whatever fails, the archive is as it was before or
// holds the earlier entries plus whole new ones, a restored file is whole, absent or named
// by the run's failure, nothing is written outside the output directory, and the run ends
// with one of the program's own endings and its exit code. For the operations a scenario
// names, each ending is also held to exactly what it leaves: the bytes of the archive, the
// files restored whole, the file the I/O report names; and the endings that must be reached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "archive/file_header.h"
#include "e2e/add_test_util.h"
#include "e2e/extract_expect.h"
#include "e2e/fault_expect.h"
#include "support/fault_host.h"
#include "support/run_vyko.h"
#include "support/sanitizers.h"

namespace vyko::test {
namespace {

namespace fs = std::filesystem;

// Compressed over several engine blocks, compressed and then stored (it grows), stored
// for its first byte, empty, small.
std::vector<InputFile> inputs() {
  return {{"B.LOG", number_list(20000)},
          {"C.BIN", noise(9000)},
          {"D.ZOO", "Z" + noise(3000, 7)},
          {"E.TXT", ""},
          {"F.TXT", "abcabcabcabc"}};
}

// The ways an operation is made to fail.
std::vector<std::string> failures(const std::string& op) {
  std::vector<std::string> hows = {std::to_string(EIO)};
  if (op == "read" || op == "pread") hows.push_back("short");
  if (op == "write" || op == "pwrite") hows.insert(hows.end(), {"short", std::to_string(ENOSPC)});
  if (op == "flock") hows.push_back(std::to_string(EWOULDBLOCK));
  if (op == "link_fd") hows.push_back(std::to_string(EEXIST));
  if (op == "open_unnamed") hows.push_back(std::to_string(EOPNOTSUPP));
  return hows;
}

enum class Command {
  add_new,
  add_existing,
  add_with_helpers,
  add_named,
  extract_d,
  extract_r,
  list
};

// An operation failing one way whose runs a scenario holds to exact endings: every run
// that meets the fault ends with one of `must_reach` (or, when `absorbs`, goes on as a clean
// run does), and between them the runs reach each of `must_reach`.
struct Exact {
  std::string op;
  std::string how;
  std::set<Ending> must_reach;
  bool absorbs = true;  // a read loop may go on after a partial read
};

struct Scenario {
  const char* name;
  Command command;
  std::vector<Exact> exact;
};

const std::vector<Scenario>& scenarios() {
  const std::string eio = std::to_string(EIO);
  const std::string enospc = std::to_string(ENOSPC);
  // An add leaves exactly the entries whose report line was completed. A stored copy is
  // written where the archive's position is; the headers, the placeholders and the
  // engine's stream go where they belong with positioned writes.
  const std::vector<Exact> add = {
      {"write", eio, {Ending::check_io}},
      {"write", enospc, {Ending::disk_full}},
      {"read", eio, {Ending::check_io, Ending::engine}},
      {"pwrite", eio, {Ending::check_io, Ending::engine}},
      {"pwrite", enospc, {Ending::check_io, Ending::engine}},
  };
  static const std::vector<Scenario> all = {
      {"c into a new archive", Command::add_new, add},
      {"c onto an archive", Command::add_existing, add},
      {"c with helper threads", Command::add_with_helpers, {}},
      // The list is read before anything is written: a failing read of it ends the run
      // before the archive is opened, so reads are held to no ending here.
      {"--add of files named and listed",
       Command::add_named,
       {{"write", eio, {Ending::check_io}},
        {"write", enospc, {Ending::disk_full}},
        {"pwrite", eio, {Ending::check_io, Ending::engine}},
        {"pwrite", enospc, {Ending::check_io, Ending::engine}}}},
      {"d, one file to overwrite", Command::extract_d, {}},
      // A stored entry's copy is read in turn; the headers and the streams are read where
      // they are.
      {"r, one file to overwrite",
       Command::extract_r,
       {{"read", eio, {Ending::check_io}},
        {"pread", eio, {Ending::check_io, Ending::engine}},
        {"write", eio, {Ending::check_io, Ending::engine}},
        {"write", enospc, {Ending::engine, Ending::disk_full}}}},
      // A listing that cannot read its archive ends with the I/O report, every time.
      {"l", Command::list, {{"read", eio, {Ending::check_io}, false}}},
  };
  return all;
}

// Offsets in `archive` at which an entry ends, the first one `from`.
std::vector<std::size_t> entry_ends(const std::string& archive, std::size_t from) {
  std::vector<std::size_t> ends = {from};
  for (const ReadEntry& e : read_entries(archive.substr(from))) {
    ends.push_back(ends.back() + e.raw_header.size() + e.data.size());
  }
  return ends;
}

bool adds(Command c) {
  return c == Command::add_new || c == Command::add_existing || c == Command::add_with_helpers ||
         c == Command::add_named;
}

// The list of names the --add scenario reads (after the two it is given).
inline constexpr const char* kNamesList = "in/D.ZOO\n./in/E.TXT\nin/../in/F.TXT\n";

// A run of --add that left files out: each named on standard error (or the list that could
// not be read), and the run ended as one that went on: its summary, or nothing found.
bool left_files_out(const RunResult& r) {
  const bool said = r.err.find("vyko: not added: ") != std::string::npos ||
                    r.err.find("vyko: --add: the list names cannot be read: ") != std::string::npos;
  return said && r.exit_code == 1 &&
         (r.out.ends_with(" seconds\r\n\r\n") ||
          r.out.ends_with("No files found to Compress\r\n") || r.out == banner());
}

// The headers of `archive` when it is a whole chain of signed entries, else nothing.
std::optional<std::vector<FILEHEADER>> whole_chain(const std::string& archive) {
  const std::optional<std::vector<ReadEntry>> entries = parse_entries(archive);
  if (!entries) return std::nullopt;
  std::vector<FILEHEADER> headers;
  for (const ReadEntry& e : *entries) {
    if (!has_valid_signature(e.header)) return std::nullopt;
    headers.push_back(e.header);
  }
  return headers;
}

const std::regex& failure_ending() {
  // The program's own endings after a failure, with exit code 1.
  static const std::regex e(
      "(\r\n\aIOResult: +[0-9]+ DOS Error: +[0-9]+ while reading/writing File: [^\r]*"
      "\r\nPress any key to continue\\.\\.\\.\\.\a\r\n\r\n"
      "|\r\nError: 0 returned from VYKO1213\\.OBJ - Program Terminated\r\n\r\n"
      "|\r\n \aReturn Code error: [0-9]+ compressing [^\r]*\r\n\r\n"
      "|\r\n\aCompress file is corrupted\\.  Invalid signature found\r\n\r\n"
      "|\r\n\aOutput file: [^\r]* is (not a valid compress file|damaged: [^\r]*)\r\n\r\n"
      "|\r\n\a[^\r]* not added: [^\r]*\r\n\r\n)$");
  return e;
}

// What the list and extract commands say when they find no archive or no signature in it,
// or no output directory (exit code 1).
const std::regex& reader_refusal() {
  static const std::regex e(
      "\r\n( \aRequested file: [^\r]* not found|\aFile: [^\r]* is not a valid compress file"
      "| \aParameter 3 \\(Output Directory\\) must be blank or be a valid Path)"
      "\r\n\r\n$");
  return e;
}

class FaultLoops : public testing::TestWithParam<std::string> {
 protected:
  // Sets the scenario's files up in a fresh directory; `before` is the archive to start
  // from (empty for none).
  void prepare(Command c) {
    dir_ = std::make_unique<TempDir>();
    const TempDir& t = *dir_;
    fs::create_directory(t.file("in"));
    for (const InputFile& f : inputs()) t.write("in/" + f.name, f.data);
    // Attributes to restore: read-only on a new file, hidden over the older F.TXT (where
    // the file system keeps extended attributes), so that the loops meet their host calls.
    ::chmod(t.file("in/E.TXT").c_str(), 0444);
    ::setxattr(t.file("in/F.TXT").c_str(), "user.DOSATTRIB", "0x02", 4, 0);
    t.write("A.TXT", "abababab");
    if (c == Command::add_named) t.write("names", kNamesList);
    if (c != Command::add_new) {
      const std::string mask = adds(c) ? "A.TXT" : "in/*.*";
      ASSERT_EQ(run_vyko({"c", mask, "arc"}, in_dir(t.path())).exit_code, 0);
    }
    before_ = t.exists("ARC.VY") ? t.read("ARC.VY") : "";
    fs::create_directory(t.file("out"));
    reset(c);
    tree_ = tree_of(t.path());
  }

  void reset(Command c) {
    const TempDir& t = *dir_;
    if (before_.empty()) {
      fs::remove(t.file("ARC.VY"));
    } else {
      t.write("ARC.VY", before_);
    }
    if (!adds(c) && c != Command::list) {
      fs::remove_all(t.file("out"));
      fs::create_directory(t.file("out"));
      t.write("out/F.TXT", "an older F.TXT");
    }
  }

  std::vector<std::string> args(Command c) const {
    switch (c) {
      case Command::add_new:
      case Command::add_existing:
      case Command::add_with_helpers:
        return {"c", "in/*.*", "arc"};
      case Command::add_named:
        return {"--add", "arc", "in/B.LOG", "in/c.bin", "--from", "names"};
      case Command::extract_d:
        return {"d", "arc", "out"};
      case Command::extract_r:
        return {"r", "arc", "out"};
      case Command::list:
        return {"l", "arc"};
    }
    return {};
  }

  RunOptions options(Command c) const {
    RunOptions opt = in_dir(dir_->path(), RLIM_INFINITY, 10000);
    opt.stdin_data = "y";  // D overwrites the older F.TXT
    opt.env = {{"TZ", "UTC"}, {"VYKO_THREADS", c == Command::add_with_helpers ? "2" : "0"}};
    return opt;
  }

  // The archive after an add: the one before, then whole entries of the inputs, one per
  // completed report line (or one more: complete, but the run ended before its line).
  void check_add(const RunResult& r) {
    const TempDir& t = *dir_;
    const std::string after = t.exists("ARC.VY") ? t.read("ARC.VY") : "";
    ASSERT_TRUE(after.starts_with(before_)) << "the entries before are kept";
    const auto chain = whole_chain(after.substr(before_.size()));
    ASSERT_TRUE(chain) << "only whole entries are added";
    const std::size_t lines = count_of(r.out, "  CRC: ");
    EXPECT_TRUE(chain->size() == lines || chain->size() == lines + 1)
        << chain->size() << " entries, " << lines << " report lines";
    if (!chain->empty() && verified_.insert(after).second) {
      // What the entries hold comes back as the files were.
      const TempDir check;
      check.write("CHECK.VY", after.substr(before_.size()));
      fs::create_directory(check.file("out"));
      const RunResult back = run_vyko({"r", "CHECK.VY", "out"}, in_dir(check.path()));
      EXPECT_EQ(back.exit_code, 0);
      EXPECT_EQ(back.out.find("CRC ERROR"), std::string::npos) << back.out;
      std::map<std::string, std::string> data;
      for (const InputFile& f : inputs()) data[f.name] = f.data;
      for (const FILEHEADER& h : *chain) {
        const std::string name = field_string(h.FILENAME);
        EXPECT_TRUE(check.read("out/" + name) == data[name]) << name;
      }
    }
  }

  // Restored files are whole or absent, and the older F.TXT is whole or as it was: a file
  // takes its name only once complete, also the one the run was restoring when it ended.
  // Only a file reported with a CRC error (a short read cuts a stored copy) stands damaged,
  // and never where a file stood. The archive is untouched; no temporary name is left.
  void check_extract(const RunResult& r) {
    const TempDir& t = *dir_;
    EXPECT_TRUE(t.read("ARC.VY") == before_) << "the archive is only read";
    for (const InputFile& f : inputs()) {
      const std::string path = "out/" + f.name;
      if (!t.exists(path)) continue;
      const std::string got = t.read(path);
      if (got == f.data || (f.name == "F.TXT" && got == "an older F.TXT")) continue;
      const std::size_t line = r.out.find(" " + f.name + " --> ");
      const bool crc_error = line != std::string::npos &&
                             r.out.find("CRC ERROR", line) < r.out.find("\r\n", line + 1) + 2;
      EXPECT_TRUE(crc_error && f.name != "F.TXT") << f.name << " is damaged or cut short";
    }
    for (const std::string& name : tree_of(t.path() + "/out")) {
      EXPECT_EQ(name.find(".vyko-tmp"), std::string::npos) << name << " was left";
    }
  }

  // Called after the clean run: what the exact checks compare with.
  void note_clean_run(Command c, const RunResult& clean) {
    clean_ = clean;
    clean_tree_ = tree_of(dir_->path());
    if (adds(c)) {
      full_ = dir_->read("ARC.VY");
      ends_ = entry_ends(full_, before_.size());
      ASSERT_EQ(ends_.size(), inputs().size() + 1);
    }
  }

  // A run whose fault was met, held to exactly what it leaves; returns how it ended.
  Ending check_exact(Command c, const Exact& x, const RunResult& r) {
    const TempDir& t = *dir_;
    const RunEnding e = ending_of(r.out);
    if (e.how == Ending::none) {
      EXPECT_TRUE(x.absorbs) << r.out;
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(mask_seconds(r.out), mask_seconds(clean_.out));
      if (adds(c)) {
        EXPECT_TRUE(t.read("ARC.VY") == full_);
      }
      return e.how;
    }
    EXPECT_TRUE(x.must_reach.count(e.how)) << r.out;
    // --add ends with the long options' codes: a full disk is 1 there.
    EXPECT_EQ(r.exit_code, e.how == Ending::disk_full && c != Command::add_named ? 99 : 1);
    if (c == Command::list) {
      EXPECT_TRUE(clean_.out.starts_with(e.before)) << r.out;
      EXPECT_EQ(e.io_result, 30);
      EXPECT_EQ(e.file, "ARC.VY");
    } else {
      EXPECT_TRUE(mask_seconds(clean_.out).starts_with(mask_seconds(e.before))) << r.out;
    }
    if (adds(c)) {
      // Entries whose report line was completed are in the archive, nothing else; a new
      // archive with none of them is removed.
      const std::size_t complete = count_of(r.out, "  CRC: ");
      EXPECT_LT(complete, ends_.size());
      if (complete >= ends_.size()) return e.how;
      if (before_.empty() && complete == 0) {
        EXPECT_FALSE(t.exists("ARC.VY"));
      } else {
        EXPECT_TRUE(t.read("ARC.VY") == full_.substr(0, ends_[complete]))
            << complete << " complete entries";
      }
    } else if (c != Command::list) {
      const std::vector<std::string> names = entry_names(before_);
      std::map<std::string, std::string> data;
      for (const InputFile& f : inputs()) data[f.name] = f.data;
      if (e.how == Ending::check_io) {
        // The report names the archive for a failing read, else the file being restored.
        const std::size_t lines = count_of(e.before, " --> ");
        if (x.op == "read" || x.op == "pread") {
          EXPECT_EQ(e.file, real_dir(t) + "/ARC.VY");
        } else {
          EXPECT_TRUE(lines >= 1 && lines <= names.size()) << r.out;
          if (lines >= 1 && lines <= names.size()) {
            EXPECT_EQ(e.file, "out/" + names[lines - 1]);
          }
        }
      }
      // Every entry whose line was completed is whole; nothing is made a clean run does not
      // make.
      const std::size_t complete = count_of(e.before, " seconds\r\n");
      EXPECT_LE(complete, names.size());
      for (std::size_t i = 0; i < complete && i < names.size(); ++i) {
        EXPECT_TRUE(t.exists("out/" + names[i]) && t.read("out/" + names[i]) == data[names[i]])
            << names[i];
      }
      for (const std::string& name : tree_of(t.path())) {
        EXPECT_TRUE(clean_tree_.count(name)) << name << " was created";
      }
    }
    return e.how;
  }

  std::unique_ptr<TempDir> dir_;
  RunResult clean_;
  std::set<std::string> clean_tree_;
  std::string full_;               // the archive after a clean add
  std::vector<std::size_t> ends_;  // where its entries end
  std::string before_;
  std::set<std::string> tree_;
  std::set<std::string> verified_;  // archives whose entries were restored and compared
};

TEST_P(FaultLoops, EveryFailureEndsCleanly) {
  const std::string op = GetParam();
  for (const Scenario& s : scenarios()) {
    // Only the add with helper threads has threads for ThreadSanitizer to check.
    if (kThreadSanitizer && s.command != Command::add_with_helpers) continue;
    prepare(s.command);
    const RunResult clean = run_vyko(args(s.command), options(s.command));
    ASSERT_EQ(clean.exit_code, 0) << s.name << "\n" << clean.out;
    note_clean_run(s.command, clean);
    if (HasFatalFailure()) return;
    for (const std::string& how : failures(op)) {
      const Exact* exact = nullptr;
      for (const Exact& x : s.exact) {
        if (x.op == op && x.how == how) exact = &x;
      }
      std::set<Ending> reached;
      bool finished = false;
      for (int n = 1; n < 3000 && !finished; ++n) {
        const Fault fault{op, n, how};
        SCOPED_TRACE(std::string(s.name) + ", " + fault.text());
        reset(s.command);
        const RunResult r = run_vyko(args(s.command), with_fault(options(s.command), fault));
        finished = !fault_fired(r);
        if (finished) {
          EXPECT_EQ(r.exit_code, 0);
          EXPECT_EQ(mask_seconds(r.out), mask_seconds(clean.out));
          if (exact && adds(s.command)) {
            EXPECT_TRUE(dir_->read("ARC.VY") == full_);
          }
        } else if (exact) {
          const Ending how_it_ended = check_exact(s.command, *exact, r);
          if (how_it_ended != Ending::none) reached.insert(how_it_ended);
        }
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.term_signal, 0) << r.err;
        for (const char* bad : {"Sanitizer", "runtime error", "vyko_fault:"}) {
          ASSERT_EQ(r.err.find(bad), std::string::npos) << r.err;
        }
        // One of the program's own endings, with its exit code.
        if (r.exit_code == 0) {
          EXPECT_TRUE(r.out.ends_with(" seconds\r\n\r\n") ||
                      r.out.ends_with("No files found to Compress\r\n") ||
                      r.out.ends_with("No files were DeCompressed\r\n") ||
                      (s.command == Command::list && r.out == clean.out))
              << r.out;
        } else if (r.exit_code == 99) {
          EXPECT_TRUE(r.out.ends_with(DISK_FULL_END)) << r.out;
        } else {
          EXPECT_EQ(r.exit_code, 1);
          EXPECT_TRUE(std::regex_search(r.out, failure_ending()) ||
                      std::regex_search(r.out, reader_refusal()) ||
                      (s.command == Command::add_named &&
                       (left_files_out(r) || r.out.ends_with(DISK_FULL_END))))
              << r.out << r.err;
        }
        if (adds(s.command)) {
          check_add(r);
        } else if (s.command == Command::list) {
          EXPECT_TRUE(dir_->read("ARC.VY") == before_);
          if (r.exit_code == 0) {
            EXPECT_EQ(r.out, clean.out);
          }
        } else {
          check_extract(r);
        }
        for (const std::string& name : tree_of(dir_->path())) {
          const bool in_out = name.starts_with("out/");
          EXPECT_TRUE(tree_.count(name) || in_out || name == "ARC.VY") << name << " was made";
        }
      }
      EXPECT_TRUE(finished) << s.name << ": " << op << ":" << how;
      if (exact) {
        EXPECT_EQ(reached, exact->must_reach) << s.name << ": " << op << ":" << how;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachHostOperation, FaultLoops, testing::ValuesIn(fault_operations()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace vyko::test
