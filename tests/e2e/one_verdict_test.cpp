// One entry, one verdict: d and r check what --test checks (the CRC of stored entries, the
// decoded size of compressed ones), with the DOS program's texts on standard output, what is
// wrong on standard error and exit code 1; every output-side failure says why on standard
// error; a closed output pipe ends vyko quietly by SIGPIPE.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/add_test_util.h"
#include "e2e/extract_expect.h"
#include "e2e/fault_expect.h"
#include "e2e/tools_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

const std::string kCrcLine = "\aCRC ERROR\a - File left in place but is corrupted\r\n";

class OneVerdict : public ExtractFixture {
 protected:
  // The archive the add makes of `data` as in/NAME, its header patched by `patch`.
  std::string added(const std::string& name, const std::string& data, void (*patch)(FILEHEADER&)) {
    ::mkdir((root + "/in").c_str(), 0755);
    tmp.write("in/" + name, data);
    std::filesystem::remove(root + "/ADDED.VY");
    EXPECT_EQ(run({"c", "in/" + name, "added"}).exit_code, 0);
    std::string bytes = tmp.read("ADDED.VY");
    FILEHEADER h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    patch(h);
    const auto encoded = encode_header(h);
    bytes.replace(0, kHeaderBytes, reinterpret_cast<const char*>(encoded.data()), kHeaderBytes);
    return bytes;
  }
};

// Each damage that --test finds, r finds too: the CRC error line the DOS program writes for a
// file that is not what its header states, the file kept with the time stamp 0, one line on
// standard error, exit code 1 after the whole run; --test agrees entry by entry.
TEST_F(OneVerdict, RFindsWhatTestFinds) {
  struct Case {
    const char* what;
    std::string archive;
    std::string verb;
    std::string words;  // what r says on standard error and --test on its line
  };
  const std::string zeros(2000000, '\0');
  const std::vector<Case> cases = {
      {"a stored entry whose bytes do not match its CRC",
       archive_bytes({with_wrong_crc(stored_entry("S.TXT", "stored bytes", 0))}), "UnStoring : ",
       "CRC error (" + crc_hex(crc16_xmodem("stored bytes")) + ", the header says " +
           crc_hex(static_cast<std::uint16_t>(crc16_xmodem("stored bytes") + 1)) + ")"},
      // The CRC of zeros is 0000 whatever their number: only the size tells.
      {"zeros whose stated size is 10",
       added("S.TXT", zeros, [](FILEHEADER& h) { h.ORIGFILESIZE = 10; }),
       "UnLZW13ing: ", "size error (2000000 bytes, the header says 10)"},
      {"a compressed entry with a negative stated size",
       added("S.TXT", number_list(3000), [](FILEHEADER& h) { h.ORIGFILESIZE = -7; }),
       "UnLZW13ing: ", "a negative size -7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.write("ARC.VY", c.archive);
    std::filesystem::remove(root + "/S.TXT");
    const RunResult r = run({"r", "arc"});
    EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) + c.verb +
                                       "       S.TXT -->   " + kCrcLine + "    N seconds\r\n" +
                                       extract_summary(1, infile));
    EXPECT_EQ(r.err, "vyko: S.TXT: " + c.words + "; kept with the time stamp 0\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(stat_of(root + "/S.TXT").mtime, utc(1980, 1, 1, 0, 0, 0));
    const RunResult test = run({"--test", "ARC.VY"});
    EXPECT_EQ(test.exit_code, 1);
    EXPECT_NE(test.out.find("ARC.VY: S.TXT: " + c.words + "\n"), std::string::npos) << test.out;
  }
}

// Every failure on the output side gives its reason on standard error, beside the DOS text;
// none blames the archive.
TEST_F(OneVerdict, OutputSideFailuresSayWhy) {
  tmp.write("ARC.VY", archive_bytes({stored_entry("BIO.H", "header", 0)}));
  // A directory in the way of the restored file.
  ASSERT_EQ(::mkdir((root + "/out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root + "/out/BIO.H").c_str(), 0755), 0);
  RunResult r = run({"r", "arc", "out"});
  EXPECT_EQ(r.out, banner() + extract_heading(infile, true) +
                       "\r\n\aIOResult:   5 DOS Error:   0 while reading/writing File: out/BIO.H"
                       "\r\nPress any key to continue....\a\r\n\r\n");
  EXPECT_EQ(r.err, "vyko: out/BIO.H: is a directory\n");
  EXPECT_EQ(r.exit_code, 1);

  // The add under a file-size limit while it compresses.
  tmp.write("in.txt", number_list(300000));
  RunOptions limited = options();
  limited.env.emplace_back("VYKO_THREADS", "0");
  limited.fsize_limit = 20000;
  r = run_vyko({"c", "in.txt", "new"}, limited);
  EXPECT_TRUE(r.out.ends_with(ENGINE_FAILURE_END)) << r.out;
  EXPECT_EQ(r.err, "vyko: " + root + "/NEW.VY: the file-size limit is reached\n");

  // Too few descriptors to open the file to add (as under `ulimit -n 4`): the Nth open and
  // the three after it (the name as spelled, then as resolved, each tried again once
  // descriptors are given back) fail with EMFILE.
  bool met = false;
  for (int n = 1; n < 30 && !met; ++n) {
    const std::string emfile = std::to_string(EMFILE);
    RunOptions few = with_fault(options(), Fault{"open", n, emfile});
    for (auto& [name, value] : few.env) {
      for (int k = 1; k <= 3 && name == "VYKO_FAULT"; ++k) {
        value += ",open:" + std::to_string(n + k) + ":" + emfile;
      }
    }
    std::filesystem::remove(root + "/FEW.VY");
    r = run_vyko({"c", "in.txt", "few"}, few);
    met = r.out.find("Return Code error: 4 compressing IN.TXT") != std::string::npos;
    if (met) {
      EXPECT_NE(r.err.find("vyko: " + root + "/in.txt: too many open files\n"), std::string::npos)
          << r.err;
    }
  }
  EXPECT_TRUE(met);

  // The archive's sync failing after the add wrote its entry.
  r = run_vyko({"c", "in.txt", "synced"},
               with_fault(options(), Fault{"fdatasync", 1, std::to_string(EIO)}));
  EXPECT_NE(r.out.find("IOResult:  30"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("vyko: " + root + "/SYNCED.VY: input/output error\n"), std::string::npos)
      << r.err;
}

// A directory the user may not write into, as the user nobody (root may write anywhere).
TEST_F(OneVerdict, AReadOnlyDirectoryIsNamedAndNeverTheArchive) {
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root + "/ro").c_str(), 0755), 0);
  tmp.write("ARC.VY", archive_bytes({stored_entry("BIO.H", std::string(36714, 'h'), 0)}));
  ASSERT_EQ(::chmod((root + "/ARC.VY").c_str(), 0644), 0);
  RunOptions nobody = options();
  nobody.as_nobody = true;
  RunResult r = run_vyko({"r", "arc", "ro"}, nobody);
  if (r.no_privileges_to_drop) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(r.out, banner() + extract_heading(infile, true) +
                       "\r\n\aIOResult:   5 DOS Error:   0 while reading/writing File: ro/BIO.H"
                       "\r\nPress any key to continue....\a\r\n\r\n");
  EXPECT_EQ(r.err, "vyko: ro/BIO.H: permission denied\n");

  r = run_vyko({"--extract", "arc", "--to", "ro"}, nobody);
  EXPECT_EQ(r.err, "vyko: ro/BIO.H: not restored: permission denied\n");
  EXPECT_EQ(r.exit_code, 1);

  r = run_vyko({"--salvage", "ARC.VY", "--to", "ro"}, nobody);
  EXPECT_EQ(r.out,
            "ARC.VY: 0 entries recovered; the output could not be written, so the rest "
            "of the archive was not searched\n");
  EXPECT_EQ(r.err,
            "vyko: BIO.H at offset 0: cannot be created in ro/: permission denied; the rest is "
            "not searched\n");
  EXPECT_EQ(r.exit_code, 1);

  // The add making a new archive where it may not.
  r = run_vyko({"c", "ARC.VY", "ro/new"}, nobody);
  EXPECT_NE(r.out.find("IOResult:   5"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vyko: " + root + "/ro/NEW.VY: permission denied\n");
}

// A read-only mount (a tmpfs mounted so, as root): the add cannot make its archive there and
// r cannot restore into it, and both say why.
TEST_F(OneVerdict, AReadOnlyMountIsNamedAsTheReason) {
  const std::string ro = root + "/ro";
  ASSERT_EQ(::mkdir(ro.c_str(), 0755), 0);
  if (::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
  }
  tmp.write("in.txt", "a file to add");
  tmp.write("ARC.VY", archive_bytes({stored_entry("BIO.H", "header", 0)}));
  const RunResult add = run({"c", "in.txt", "ro/new"});
  const RunResult restore = run({"r", "arc", "ro"});
  ::umount2(ro.c_str(), MNT_DETACH);
  EXPECT_NE(add.out.find("IOResult:   5"), std::string::npos) << add.out;
  EXPECT_EQ(add.err, "vyko: " + ro + "/NEW.VY: read-only file system\n");
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_NE(restore.out.find("IOResult:   5"), std::string::npos) << restore.out;
  EXPECT_EQ(restore.err, "vyko: ro/BIO.H: read-only file system\n");
  EXPECT_EQ(restore.exit_code, 1);
}

// Output to a closed pipe ends vyko by SIGPIPE, quietly: no disk-error text, nothing on
// standard error (as `gzip -dc | head` ends).
TEST_F(OneVerdict, AClosedPipeEndsVykoQuietlyBySigpipe) {
  ::mkdir((root + "/in").c_str(), 0755);
  tmp.write("in/X509V3.H", number_list(3000000));
  // Enough entries that the listings fill the pipe before the reader goes away.
  for (int i = 0; i < 1500; ++i) tmp.write("in/F" + std::to_string(i) + ".TXT", "some text");
  ASSERT_EQ(run({"c", "in/*.*", "a"}).exit_code, 0);
  for (const std::string command : {"--extract A.VY X509V3.H --stdout", "l A.VY", "--json A.VY"}) {
    SCOPED_TRACE(command);
    RunOptions o = options();
    o.binary = "/bin/bash";
    const RunResult r = run_vyko(
        {"-c", vyko_binary() + " " + command + " | head -c 100 >/dev/null; echo ${PIPESTATUS[0]}"},
        o);
    EXPECT_EQ(r.out, std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// A compressed entry whose stored size runs past its stream's end (the next entry hidden in
// it): r and --extract restore its whole bytes as a sound file (the DOS texts as the DOS
// program writes them) and name it on standard error, exit code 1: the walk stepped over
// what its stored size hides.
TEST_F(OneVerdict, AStoredSizeBeyondItsStreamIsNamedByTheRestores) {
  ::mkdir((root + "/in").c_str(), 0755);
  const std::string a = number_list(3000), c = number_list(5000);
  tmp.write("in/A.TXT", a);
  tmp.write("in/B.TXT", number_list(4000));
  tmp.write("in/C.TXT", c);
  set_mtime(root + "/in/A.TXT", 1999, 5, 6, 7, 8, 10);
  ASSERT_EQ(run({"c", "in/*.*", "added"}).exit_code, 0);
  const std::string sound = tmp.read("ADDED.VY");
  const std::vector<ReadEntry> entries = entries_of(sound);
  ASSERT_EQ(entries.size(), 3u);
  const std::string words =
      "its stream ends after " + std::to_string(entries[0].data.size()) + " of its " +
      std::to_string(entries[0].data.size() + kHeaderBytes + entries[1].data.size()) +
      " stored bytes (the rest may hold other entries: vyko --salvage searches it)";
  tmp.write("ARC.VY", with_next_entry_hidden(sound, 0));

  // Restored by the command, and by the helper that restores small entries ahead.
  RunResult r;
  for (const char* threads : {"0", "4"}) {
    SCOPED_TRACE(std::string("VYKO_THREADS=") + threads);
    RunOptions o = options();
    o.env.emplace_back("VYKO_THREADS", threads);
    const std::string out = std::string("out") + threads;
    ::mkdir((root + "/" + out).c_str(), 0755);
    r = run_vyko({"r", "arc", out}, o);
    EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) +
                                       entry_line("UnLZW13ing: ", "A.TXT", out + "/") +
                                       entry_line("UnLZW13ing: ", "C.TXT", out + "/") +
                                       extract_summary(2, infile));
    EXPECT_EQ(r.err, "vyko: " + out + "/A.TXT: " + words + "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(tmp.read(out + "/A.TXT"), a);
    EXPECT_EQ(stat_of(root + "/" + out + "/A.TXT").mtime, utc(1999, 5, 6, 7, 8, 10));
    EXPECT_EQ(tmp.read(out + "/C.TXT"), c);
  }

  ::mkdir((root + "/x").c_str(), 0755);
  r = run({"--extract", "arc", "--to", "x"});
  EXPECT_EQ(r.out, "x/A.TXT\nx/C.TXT\n");
  EXPECT_EQ(r.err, "vyko: x/A.TXT: " + words + "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(tmp.read("x/A.TXT"), a);
}

}  // namespace
}  // namespace vyko::test
