#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/files/files.h"
#include "platform/files/host_facts.h"
#include "platform/files/io_result.h"
#include "platform/files/paths.h"
#include "support/run_vyko.h"

namespace vyko::platform {

// A temporary directory made current for the test, with no result or status pending
// before and after, and nothing remembered of the host from an earlier test (the directory
// is changed behind the platform's back, so a remembered listing of a relative name could
// stand for another test's directory).
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = get_dir();
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    cwd_ = get_dir();
    forget_host_facts();
    (void)take_io_result();
    set_dos_error(0);
  }
  void TearDown() override {
    (void)take_io_result();
    set_dos_error(0);
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
  }
  std::string path(const std::string& name) const { return cwd_ + "/" + name; }
  void write(const std::string& name, const std::string& data) const { dir_.write(name, data); }
  std::string read(const std::string& name) const { return dir_.read(name); }

  test::TempDir dir_;
  std::string cwd_;  // the temporary directory as getcwd spells it

 private:
  std::string old_cwd_;
};

}  // namespace vyko::platform
