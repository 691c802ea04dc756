#include "commands/list/entry_line.h"

#include <string_view>

#include "console/console.h"
#include "platform/files/file_times.h"
#include "platform/files/paths.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

using platform::write_number;
using platform::write_padded;
using platform::write_text;

// The ratio column: " 0% " for equal sizes; otherwise the base-99 ratio in 2 columns and
// "% ". An entry of no original size has no ratio to divide out; it shows " 0% " as well,
// as the add command shows 0% for an empty file.
void write_ratio_column(std::int32_t c, std::int32_t o) {
  if (o == c || o == 0) {
    write_text(" 0% ");
    return;
  }
  write_ratio(99, c, o);
  write_text("% ");
}

void write_type_column(std::uint8_t type) {
  if (type == COMPRESSED) write_text("LZW13 ");
  if (type == UNCOMPRESSED) write_text("NONE  ");
  // Any other type writes nothing: the later columns move 6 to the left.
}

void write_date_and_time(std::int32_t stamp) {
  const platform::DateTime dt = platform::unpack_time(static_cast<std::uint32_t>(stamp));
  auto two = [](int v) { return CVS(static_cast<std::uint16_t>(v)); };
  write_text(two(dt.month) + "-" + two(dt.day) + "-" + two(dt.year % 100));
  write_text("  ");
  write_text(two(dt.hour) + ":" + two(dt.minute) + ":" + two(dt.second));
}

}  // namespace

std::string CVS(std::uint16_t W) {
  const char digits[3] = {static_cast<char>('0' + W / 10 % 10), static_cast<char>('0' + W % 10),
                          '\0'};
  return W < 100 ? std::string(digits) : std::to_string(W);
}

void write_list_entry_line(const FILEHEADER& FILEHDR, char OPTION) {
  const platform::PathParts parts = platform::split_path(field_string(FILEHDR.FILENAME), true);
  write_padded(platform::console_text(parts.name), 8);
  const std::string ext = platform::console_text(parts.ext);
  write_text(ext);
  write_padded("", 5 - static_cast<int>(platform::console_width(ext)));
  write_number(FILEHDR.ORIGFILESIZE, 7);
  write_text(" ");
  write_number(FILEHDR.COMPFILESIZE, 7);
  write_text(" ");
  write_number(FILEHDR.HEADERSIZE, 5);
  write_text(" ");
  write_ratio_column(FILEHDR.COMPFILESIZE, FILEHDR.ORIGFILESIZE);
  write_type_column(FILEHDR.COMPRESSTYPE);
  write_number(FILEHDR.RELEASELEVEL, 2);
  write_text("  ");
  write_crc(FILEHDR.FILECRC);
  write_text("  ");
  if (OPTION == 'L') {
    write_date_and_time(FILEHDR.FILEDATE);
  } else {
    write_text(platform::console_text(field_string(FILEHDR.PATHNAME)));
  }
}

std::int64_t list_pct_total(const ListTotals& totals) {
  if (totals.ORIGTOTAL == 0) return 0;
  // Integer division truncates toward zero, as the figure has always been computed.
  const std::int64_t PCTTOTAL = 99 - (totals.COMPTOTAL * 100) / totals.ORIGTOTAL;
  return PCTTOTAL == -1 ? 0 : PCTTOTAL;
}

void write_list_totals(const ListTotals& totals) {
  platform::write_line("              ------  ------  ---- -- ");
  write_text(std::string(12, ' '));
  write_number(totals.ORIGTOTAL, 8);
  write_number(totals.COMPTOTAL, 8);
  write_number(totals.OVHDTOTAL, 6);
  write_number(list_pct_total(totals), 3);
  write_text("%");
  platform::end_line();
}

}  // namespace vyko
