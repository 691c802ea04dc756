/*
 * Replays the fuzz corpus on disk as an ordinary gtest case. The folders under fuzz/corpus drive
 * the loop: each one is matched by name to a registered target, and the raw bytes of each seed in
 * it are handed to that target's run function.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/support/fuzz_registry.h"
#include "support/run_vyko.h"

namespace vyko::test {
namespace {

// A folder that cannot be opened gives an empty list, just like an empty folder, so callers check
// for emptiness. The sort makes the replay order independent of the order readdir happens to
// return.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n[0] != '.') names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string corpus_root() {
  return source_file("fuzz/corpus");
}

// Every seed of every target runs through the same code as under libFuzzer; a finding
// aborts the test program.
TEST(FuzzCorpus, EverySeedRunsClean) {
  const std::string root = corpus_root();
  std::vector<std::string> folders = entries(root);
  ASSERT_FALSE(folders.empty()) << "no corpus under " << root;
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const auto& all = fuzz::targets();
    auto target = std::find_if(all.begin(), all.end(),
                               [&](const fuzz::Registered& r) { return folder == r.name; });
    ASSERT_NE(target, all.end()) << "no target for fuzz/corpus/" << folder;
    std::vector<std::string> seeds = entries(root + "/" + folder);
    EXPECT_FALSE(seeds.empty());
    for (const std::string& seed : seeds) {
      std::ifstream f(root + "/" + folder + "/" + seed, std::ios::binary);
      // The parentheses around the first iterator keep this line from being parsed as a function
      // declaration.
      std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      EXPECT_EQ(target->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
          << seed;
    }
  }
}

}  // namespace
}  // namespace vyko::test
