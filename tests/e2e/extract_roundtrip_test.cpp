// D and R of an archive made by the add command restore every byte, the modification time
// and the read-only bit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/extract_expect.h"
#include "support/archive_builder.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

class ExtractRoundTrip : public ExtractFixture {
 protected:
  std::vector<SourceFile> files = source_files();
  std::vector<FILEHEADER> headers;

  void SetUp() override {
    ::mkdir((root + "/src").c_str(), 0755);
    for (const SourceFile& f : files) {
      tmp.write("src/" + f.name, f.data);
      set_mtime(root + "/src/" + f.name, f.mtime);
      if (f.read_only) ::chmod((root + "/src/" + f.name).c_str(), 0444);
    }
    const RunResult r = run({"c", "src/*.*", "arc"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    headers = headers_of(tmp.read("ARC.VY"));
    ASSERT_EQ(headers.size(), files.size());
  }

  // The lines of all entries into `shown`, with "OverWriting & " before those in `existing`.
  std::string lines(const std::string& shown, const std::vector<std::string>& existing = {}) {
    std::string s;
    for (std::size_t i = 0; i < files.size(); ++i) {
      for (const auto& e : existing)
        if (e == files[i].name) s += "OverWriting & ";
      s += entry_line(headers[i].COMPRESSTYPE == COMPRESSED ? "UnLZW13ing: " : "UnStoring : ",
                      files[i].name, shown);
    }
    return s;
  }

  void expect_restored(const std::string& dir) {
    for (const SourceFile& f : files) {
      const std::string path = root + "/" + dir + f.name;
      EXPECT_EQ(read_file(path), f.data) << path;
      const Restored st = stat_of(path);
      EXPECT_TRUE(st.regular) << path;
      EXPECT_EQ(st.mtime, f.mtime) << path;
      EXPECT_EQ(st.read_only, f.read_only) << path;
    }
  }
};

TEST_F(ExtractRoundTrip, DRestoresEveryFile) {
  // Both kinds of entry are there.
  EXPECT_EQ(headers[0].COMPRESSTYPE, COMPRESSED);
  EXPECT_EQ(headers[2].COMPRESSTYPE, UNCOMPRESSED);
  ::mkdir((root + "/out").c_str(), 0755);
  const RunResult r = run({"d", "arc", "out"});
  EXPECT_EQ(mask_seconds(r.out),
            banner() + extract_heading(infile, false) + lines("out/") + extract_summary(4, infile));
  EXPECT_EQ(r.exit_code, 0);
  expect_restored("out/");
}

TEST_F(ExtractRoundTrip, ROverwritesExistingFiles) {
  ::mkdir((root + "/out").c_str(), 0755);
  tmp.write("out/TEXT.TXT", "old text");
  tmp.write("out/big.log", "old log");  // the same name to DOS
  const RunResult r = run({"r", "arc", "out/"});
  EXPECT_EQ(mask_seconds(r.out), banner() + extract_heading(infile, true) +
                                     lines("out/", {"BIG.LOG", "TEXT.TXT"}) +
                                     extract_summary(4, infile));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(root + "/out/big.log"), files[0].data);
  files[0].name = "big.log";
  expect_restored("out/");
}

// Many small entries, compressed and stored, and a few larger ones, over several of the
// reader's 64 KiB windows on the archive, restored with and without the helper that
// restores small entries ahead: every header and stream comes back whole, also those that
// straddle a window's end; an archive cut anywhere there, or with a header deep inside it
// damaged, gives the entries before the cut or the damage whole and ends as the walk says.
TEST_F(ExtractFixture, ManySmallEntriesAcrossTheReadWindows) {
  ::mkdir((root + "/src").c_str(), 0755);
  std::vector<std::string> names, data;
  for (int i = 0; i < 64; ++i) {
    names.push_back(std::string("F").append(std::to_string(10 + i)).append(".TXT"));
    const auto seed = static_cast<std::uint32_t>(i + 1);
    if (i % 16 == 7) {
      data.push_back(number_list(60000 + 1000 * i) + noise(20000, seed));
    } else if (i % 5 == 4) {
      data.push_back(noise(3000 + 7 * i, seed));
    } else {
      data.push_back(number_list(4000 + 61 * i) + noise(1500 + 13 * i, seed));
    }
    tmp.write("src/" + names.back(), data.back());
  }
  ASSERT_EQ(run({"c", "src/*.*", "arc"}).exit_code, 0);
  const std::string arc = tmp.read("ARC.VY");
  const std::optional<std::vector<ReadEntry>> entries = parse_entries(arc);
  ASSERT_TRUE(entries && entries->size() == names.size());
  ASSERT_GT(arc.size(), std::size_t{3} << 16) << "the archive spans several windows";
  std::vector<std::size_t> starts = {0};  // where each entry's header begins, then the end
  for (const ReadEntry& e : *entries) starts.push_back(starts.back() + 122 + e.data.size());

  // Restores `archive` into new directories, with no helper and with one: the entries
  // before `whole` must come back as they were, the one at `whole` exists only when
  // `partly`, none after it; both runs say the same.
  int run_no = 0;
  const auto check = [&](const std::string& archive, std::size_t whole, bool partly, int exit_code,
                         const std::string& what) {
    tmp.write("CUT.VY", archive);
    std::string said;
    RunResult first;
    for (const char* threads : {"0", "1"}) {
      const std::string out = "out" + std::to_string(++run_no) + "/";
      ::mkdir((root + "/" + out).c_str(), 0755);
      RunOptions o = options();
      o.env.emplace_back("VYKO_THREADS", threads);
      const RunResult r = run_vyko({"r", "cut", out}, o);
      const std::string at = what + " (VYKO_THREADS=" + threads + ")";
      EXPECT_EQ(r.exit_code, exit_code) << at << "\n" << r.out;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const bool there = tmp.exists(out + names[i]);
        if (i < whole) {
          EXPECT_TRUE(there && tmp.read(out + names[i]) == data[i]) << at << ": " << names[i];
        } else {
          EXPECT_EQ(there, i == whole && partly) << at << ": " << names[i];
        }
      }
      // The lines but for the output directory's name.
      const std::string lines =
          std::regex_replace(mask_seconds(r.out), std::regex("out[0-9]+/"), "");
      if (said.empty()) {
        said = lines;
        first = r;
      } else {
        EXPECT_EQ(lines, said) << at;
        EXPECT_EQ(std::regex_replace(r.err, std::regex("out[0-9]+/"), ""),
                  std::regex_replace(first.err, std::regex("out[0-9]+/"), ""))
            << at;
      }
    }
    return first;
  };
  check(arc, names.size(), false, 0, "the whole archive");
  for (const std::size_t edge : {std::size_t{1} << 16, std::size_t{2} << 16}) {
    std::size_t k = 0;  // the entry across the window's edge
    while (starts[k + 1] <= edge) ++k;
    const std::string at = " near " + std::to_string(edge);
    const bool in_data = edge >= starts[k] + 122;
    check(arc.substr(0, edge), k, in_data, in_data ? 1 : 0, "cut at the edge" + at);
    check(arc.substr(0, starts[k] + 50), k, false, 0, "cut inside a header" + at);
    check(arc.substr(0, starts[k] + 122 + 10), k, true, 1, "cut inside the data" + at);
    const RunResult r =
        check(with_broken_signature(arc, starts[k + 1]), k + 1, false, 1, "damaged header" + at);
    EXPECT_TRUE(r.out.ends_with(CORRUPTED_ARCHIVE)) << r.out;
  }
}

}  // namespace
}  // namespace vyko::test
