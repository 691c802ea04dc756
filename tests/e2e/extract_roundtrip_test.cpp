// D and R of an archive made by the add command restore every byte, the modification time
// and the read-only bit.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace vyko::test
