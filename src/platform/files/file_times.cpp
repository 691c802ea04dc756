/*
 * Converts between packed DOS stamps and host times, and reads or sets the modification time of an
 * open file through them. A stamp on its way to the host is unpacked, checked against the calendar
 * and turned into local time; a host time on its way back is split into local fields, clamped and
 * packed. The two file functions flush the console text first and end by setting the DOS status, 0
 * on success.
 */
#include "platform/files/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/io_result.h"
#include "platform/host/host.h"
#include "platform/text/text_output.h"

namespace vyko::platform {
namespace {

constexpr DateTime kEarliest{1980, 1, 1, 0, 0, 0};
// The year field has seven bits, so 1980 + 127 is the last year, and 58 the last second that
// halves evenly.
constexpr DateTime kLatest{2107, 12, 31, 23, 59, 58};

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
  // `m` must be 1 to 12, as it indexes the table; is_real tests the month before it calls here.
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// No lower bound is tested for the time, as unpacked fields can't be negative. A seconds field of
// 30 or 31 unpacks to 60 or 62 and is refused.
bool is_real(const DateTime& d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.year, d.month) &&
         d.hour < 24 && d.minute < 60 && d.second < 60;
}

std::time_t local_time_of(const DateTime& d) {
  struct tm tm {};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  tm.tm_isdst = -1;  // whatever the zone says for that day
  // The zone is read once for the run, not looked up again for every file restored.
  [[maybe_unused]] static const int settled = os().settle_time_zone();
  return os().mktime(&tm);
}

}  // namespace

DateTime unpack_time(std::uint32_t stamp) {
  DateTime d;
  const std::uint32_t date = stamp >> 16;
  const std::uint32_t time = stamp & 0xFFFF;
  d.year = 1980 + static_cast<int>(date >> 9);
  d.month = static_cast<int>((date >> 5) & 0x0F);
  d.day = static_cast<int>(date & 0x1F);
  d.hour = static_cast<int>(time >> 11);
  d.minute = static_cast<int>((time >> 5) & 0x3F);
  d.second = static_cast<int>(time & 0x1F) * 2;
  return d;
}

// Each field is masked to its width, so an oversized value wraps rather than spilling into its
// neighbour. 1995-03-15 13:45:31 gives date 0x1E6F and time 0x6DAF, which unpack with second 30.
std::uint32_t pack_time(const DateTime& dt) {
  const auto field = [](int v, std::uint32_t mask) { return static_cast<std::uint32_t>(v) & mask; };
  const std::uint32_t date =
      field(dt.year - 1980, 0x7F) << 9 | field(dt.month, 0x0F) << 5 | field(dt.day, 0x1F);
  const std::uint32_t time =
      field(dt.hour, 0x1F) << 11 | field(dt.minute, 0x3F) << 5 | field(dt.second / 2, 0x1F);
  return date << 16 | time;
}

std::uint32_t stamp_of_host_time(std::time_t t) {
  struct tm tm {};
  if (os().localtime_r(&t, &tm) == nullptr) return pack_time(kEarliest);
  const int year = tm.tm_year + 1900;
  if (year < 1980) return pack_time(kEarliest);
  // Without this clamp, 2108 would be masked to year field 0 and read back as 1980.
  if (year > 2107) return pack_time(kLatest);
  const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays in its minute
  return pack_time({year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, second});
}

std::time_t host_time_of_stamp(std::uint32_t stamp) {
  const DateTime d = unpack_time(stamp);
  return local_time_of(is_real(d) ? d : kEarliest);
}

// On failure `stamp` keeps the caller's value.
void get_file_time(FileVar& f, std::uint32_t& stamp) {
  flush_text_before_io();
  struct stat st;
  if (f.fd < 0) return set_service_failure(kDosInvalidHandle);
  if (os().fstat(f.fd, &st) != 0) {
    const int err = errno;
    return set_service_failure(dos_error_of_failure(err), err);
  }
  stamp = stamp_of_host_time(st.st_mtime);
  set_dos_error(0);
}

void set_file_time(FileVar& f, std::uint32_t stamp) {
  flush_text_before_io();
  if (f.fd < 0) return set_service_failure(kDosInvalidHandle);
  const struct timespec t { host_time_of_stamp(stamp), 0 };
  const struct timespec times[2] = {t, t};
  if (os().futimens(f.fd, times) != 0) {
    // errno is saved before further calls can change it.
    const int err = errno;
    return set_service_failure(dos_error_of_failure(err), err);
  }
  set_dos_error(0);
}

}  // namespace vyko::platform
