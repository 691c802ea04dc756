#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/files.h"

// The routines and console forms the command drivers share.
namespace vyko {

/// The last key read by GETKEY (scan code high, character low), 0 for none.
extern std::uint16_t INKEY;
/// TIMESTAMP values: the start of the command, and the start of one file.
extern std::int32_t BEGINTIME;
extern std::int32_t STARTTIME;

inline constexpr std::string_view HEXXLATE = "0123456789ABCDEF";

/// (hour*3600 + minute*60 + second)*1000 + hundredths of the time of day.
std::int32_t TIMESTAMP();
/// Polls the keyboard without waiting: INKEY := the waiting key, or 0.
void GETKEY();
/// Throws away every key typed ahead (nothing in script mode).
void drain_keyboard();
/// Waits until one key is pressed; INKEY holds it. An ended script input reads as Esc.
void wait_for_key();
/// Writes the text of a question or prompt. When the keyboard is a terminal but standard
/// output is not (a file, a pipe), it is shown on the terminal too, through standard error,
/// so that nobody waits before a blank screen.
void write_question(std::string_view text);
/// Ends the line of a question shown on the terminal too (after its key).
void end_question();

/// wait_for_key for a wait outside a question (a pause, "Press any key"): Ctrl-C there is
/// a break, which ends the program by SIGINT.
void wait_for_key_or_break();

/// Returns when no I/O result and no DOS-service error is pending; otherwise writes the
/// report naming F's path (control bytes as '?'), waits for a key and ends the program
/// with exit code 1 (by SIGINT when the key is Ctrl-C). Reading the I/O result clears it.
void CHECKIO(platform::FileVar& F);

/// Writes the elapsed-seconds figure since `start`, right-aligned in 4 columns.
void write_elapsed_seconds(std::int32_t start);
/// The closing summary of a command that handled `count` files: an empty line, then
/// "<count><what><name> in <seconds since BEGINTIME> seconds" and an empty line.
void write_summary(std::int32_t count, std::string_view what, std::string_view name);
/// Writes base - (c*100)/o (exact product, floating quotient) with no decimals, 2 columns;
/// o = 0 (which callers treat apart) counts as a quotient of 0.
void write_ratio(int base, std::int32_t c, std::int32_t o);
/// Writes the four upper-case hexadecimal digits of `crc`.
void write_crc(std::uint16_t crc);
/// `x` with no decimals (a half away from zero, "-0" for small negatives),
/// right-aligned in `width` columns; a longer text widens the field.
std::string format_no_decimals(double x, int width);
/// The four CRC digits of `crc` as text.
std::string crc_digits(std::uint16_t crc);

/// End the current line, write `message` as a line, then an empty line: a problem report.
void write_problem(std::string_view message);
/// write_problem(message), then end the program with `code`.
[[noreturn]] void end_with_message(std::string_view message, int code);
/// The exit code of a full disk while stored data is copied.
inline constexpr int kDiskFullExit = 99;
/// The end after a short write while copying stored data into `path`: the reason (`why`,
/// or when empty why the last short write stopped) on standard error, then "DISK FULL???"
/// between bells on two lines, an empty line, exit code kDiskFullExit.
[[noreturn]] void end_disk_full(std::string_view path, std::string_view why = {});
/// The end after the engine returned `R` instead of $FFFF: `why` ("PATH: REASON"; nothing
/// when empty) on standard error, then the line naming the engine's result, an empty line,
/// exit code 1.
[[noreturn]] void end_engine_failure(std::uint16_t R, std::string_view why = {});
/// Why the engine's last call on descriptors failed, as "PATH: REASON": the one of `a` and
/// `b` whose descriptor a read, write or seek failed on, with the host's reason; empty when
/// no transfer failed (forgets the failure).
std::string engine_failure_of(const platform::FileVar& a, const platform::FileVar& b);

/// `s` with every byte below 32 or equal to 127 shown as '?' (names from an archive).
std::string printable(std::string_view s);

/// Puts INKEY, BEGINTIME and STARTTIME back to their start values (in-process runs).
void reset_console_state();

}  // namespace vyko
