#pragma once
#include <cstdint>
#include <ctime>

#include "platform/files/files.h"

// Packed DOS time stamps: high word date ((year-1980)<<9 | month<<5 | day), low word
// time (hour<<11 | minute<<5 | second/2), in local time.
namespace vyko::platform {

struct DateTime {
  int year = 1980, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

/// Plain bit arithmetic, no calendar check (0 gives 1980-00-00 00:00:00).
DateTime unpack_time(std::uint32_t stamp);
std::uint32_t pack_time(const DateTime& dt);
/// The packed stamp of a host time, in local time, clamped to 1980-01-01 00:00:00 ..
/// 2107-12-31 23:59:58, seconds rounded down to even.
std::uint32_t stamp_of_host_time(std::time_t t);
/// The host time of a stamp in local time; a stamp that is no real date gives
/// 1980-01-01 00:00:00 local time.
std::time_t host_time_of_stamp(std::uint32_t stamp);

/// The packed stamp of the open file's modification time. Sets the DOS-service status
/// (and the pending I/O result on failure).
void get_file_time(FileVar& f, std::uint32_t& stamp);
/// Sets the open file's modification (and access) time; stays after closing. Sets the
/// DOS-service status (and the pending I/O result on failure).
void set_file_time(FileVar& f, std::uint32_t stamp);

}  // namespace vyko::platform
