/*
 * Checks the conversion between packed DOS time stamps, their calendar fields and host times, and
 * then the setting of a stamp on a real file. Stamps hold local time, so tests that expect fixed
 * host times set the zone through ZoneGuard, which puts the old TZ back when it goes out of scope.
 * The file test needs no fixed zone, because it converts its expected value in the same zone.
 */
#include "platform/files/file_times.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "unit/platform/platform_fixture.h"

namespace vyko::platform {
namespace {

// Runs the test body in a fixed time zone (POSIX form: "XYZ-2" is two hours east of UTC).
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // The text is copied before setenv runs, since changing the variable may invalidate the
    // pointer from getenv. The flag tells an unset TZ from an empty one.
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(FileTimes, PacksAndUnpacksBits) {
  // In the third case the date is 44 << 9 | 2 << 5 | 29 = 0x585D and the time 13 << 11 | 45 << 5 |
  // 29 = 0x6DBD, with the year counted from 1980 and the seconds halved.
  struct Case {
    DateTime dt;
    std::uint32_t stamp;
  } const cases[] = {
      {{1980, 0, 0, 0, 0, 0}, 0x00000000},
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{2024, 2, 29, 13, 45, 58}, 0x585D6DBD},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pack_time(c.dt), c.stamp) << c.dt.year;
    const DateTime d = unpack_time(c.stamp);
    EXPECT_EQ(d.year, c.dt.year);
    EXPECT_EQ(d.month, c.dt.month);
    EXPECT_EQ(d.day, c.dt.day);
    EXPECT_EQ(d.hour, c.dt.hour);
    EXPECT_EQ(d.minute, c.dt.minute);
    EXPECT_EQ(d.second, c.dt.second);
  }
  EXPECT_EQ(pack_time({2000, 1, 1, 0, 0, 59}), pack_time({2000, 1, 1, 0, 0, 58}));  // even seconds
}

TEST(FileTimes, HostTimesInLocalTimeClamped) {
  ZoneGuard zone("XYZ-2");
  struct Case {
    std::time_t t;
    DateTime dt;
  } const cases[] = {
      {0, {1980, 1, 1, 0, 0, 0}},                // 1970: clamped up
      {315529200, {1980, 1, 1, 1, 0, 0}},        // 1979-12-31 23:00 UTC is 1980 here
      {315525599, {1980, 1, 1, 0, 0, 0}},        // one second before 1980 here
      {1709214359, {2024, 2, 29, 15, 45, 58}},   // 13:45:59 UTC, odd second rounded down
      {4354819200, {2107, 12, 31, 23, 59, 58}},  // 2108-01-01 UTC: clamped down
      {std::time_t{1} << 40, {2107, 12, 31, 23, 59, 58}},
  };
  for (const auto& c : cases) EXPECT_EQ(stamp_of_host_time(c.t), pack_time(c.dt)) << c.t;

  EXPECT_EQ(host_time_of_stamp(pack_time({2024, 2, 29, 15, 45, 58})), 1709214358);
  // Month 13, hour 24 and minute 60 still fit their 4, 5 and 6 bits, so pack_time can carry them.
  // The conversion back has to notice them and fall back to the start of 1980.
  const std::time_t start_1980 = 315525600;  // 1980-01-01 00:00 here
  for (std::uint32_t bad :
       {0u, pack_time({2023, 2, 29, 0, 0, 0}), pack_time({2000, 13, 1, 0, 0, 0}),
        pack_time({2000, 1, 1, 24, 0, 0}), pack_time({2000, 1, 1, 0, 60, 0})})
    EXPECT_EQ(host_time_of_stamp(bad), start_1980) << std::hex << bad;
}

TEST(FileTimes, TheSameStampFollowsAChangeOfZone) {
  const std::uint32_t stamp = pack_time({2024, 2, 29, 15, 45, 58});
  const std::time_t utc = 1709221558;  // 2024-02-29 15:45:58 UTC
  struct Case {
    const char* tz;
    std::time_t t;
  } const cases[] = {
      {"XYZ-2", utc - 7200}, {"UTC0", utc}, {"XYZ-2", utc - 7200}, {"ABC+5", utc + 18000}};
  // Returning to XYZ-2 after UTC0 and asking twice in each zone would expose a result remembered
  // from another zone.
  for (const auto& c : cases) {
    ZoneGuard zone(c.tz);
    EXPECT_EQ(host_time_of_stamp(stamp), c.t) << c.tz;
    EXPECT_EQ(host_time_of_stamp(stamp), c.t) << c.tz << " again";
  }
}

using FileTimesOnFiles = PlatformTest;

TEST_F(FileTimesOnFiles, SetThroughTheOpenFileStaysAfterClose) {
  write("a.txt", "data");
  FileVar f;
  assign_file(f, "A.TXT");
  // Read mode is enough: the time can be set without opening the file for writing.
  open_existing(f, kFileModeRead);
  ASSERT_EQ(take_io_result(), 0);
  const std::uint32_t stamp = pack_time({2001, 9, 8, 7, 6, 54});
  set_file_time(f, stamp);
  EXPECT_EQ(dos_error(), 0);
  std::uint32_t got = 0;
  get_file_time(f, got);
  EXPECT_EQ(got, stamp);
  close_file(f);
  struct stat st;
  ASSERT_EQ(::stat("a.txt", &st), 0);
  EXPECT_EQ(st.st_mtime, host_time_of_stamp(stamp));

  get_file_time(f, got);  // closed: the status and the pending result tell
  EXPECT_EQ(dos_error(), kDosInvalidHandle);
  EXPECT_EQ(take_io_result(), kDosInvalidHandle);
}

}  // namespace
}  // namespace vyko::platform
