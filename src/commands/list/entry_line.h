#pragma once
#include <cstdint>
#include <string>

#include "archive/file_header.h"

// The lines of the listing: one per entry, and the totals after the walk.
namespace vyko {

/// The sums over the entries listed, in 64 bits so that large archives show true totals.
struct ListTotals {
  std::int64_t ORIGTOTAL = 0;  // sum of ORIGFILESIZE
  std::int64_t COMPTOTAL = 0;  // sum of COMPFILESIZE
  std::int64_t OVHDTOTAL = 0;  // sum of HEADERSIZE
};

/// The two decimal digits of W (0-99), a leading blank turned into "0": 7 gives "07".
std::string CVS(std::uint16_t W);

/// Writes one entry line (without its line end): name, sizes, ratio, type, release
/// level, CRC, then the date and time (OPTION 'L') or the original path (any other).
/// Stored names and paths are shown with control bytes as '?'. Never ends the program.
void write_list_entry_line(const FILEHEADER& FILEHDR, char OPTION);

/// 99 - (COMPTOTAL*100) div ORIGTOTAL in exact integers (0 when ORIGTOTAL is 0), with
/// -1 shown as 0.
std::int64_t list_pct_total(const ListTotals& totals);

/// Writes the rule and the totals line under the listing. Never ends the program.
void write_list_totals(const ListTotals& totals);

}  // namespace vyko
