#include "commands/tools/entry_check.h"

#include "commands/shared/chain_walk.h"
#include "commands/shared/entry_data.h"
#include "commands/shared/program_state.h"
#include "console/console.h"
#include "platform/files/io_result.h"

namespace vyko {

std::optional<std::string> header_problem(const FILEHEADER& FILEHDR) {
  if (FILEHDR.HEADERTYPE != 1) return "unknown header type " + std::to_string(FILEHDR.HEADERTYPE);
  if (FILEHDR.HEADERSIZE != kHeaderBytes) {
    return "header size " + std::to_string(FILEHDR.HEADERSIZE) + ", not 122";
  }
  return std::nullopt;
}

std::optional<std::string> entry_problem(const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                                         std::int64_t archive_size) {
  if (FILEHDR.COMPRESSTYPE != COMPRESSED && FILEHDR.COMPRESSTYPE != UNCOMPRESSED) {
    return "unknown compression type " + std::to_string(FILEHDR.COMPRESSTYPE);
  }
  if (!entry_data_fits(FILEHDR, CURLOC, archive_size)) {
    return std::string("data past the end of the archive");
  }
  if (FILEHDR.ORIGFILESIZE < 0) return "a negative size " + std::to_string(FILEHDR.ORIGFILESIZE);
  if (FILEHDR.COMPRESSTYPE == UNCOMPRESSED && FILEHDR.ORIGFILESIZE != FILEHDR.COMPFILESIZE) {
    return "stored, but its sizes differ (" + std::to_string(FILEHDR.ORIGFILESIZE) + " and " +
           std::to_string(FILEHDR.COMPFILESIZE) + ")";
  }
  const RestoredData done = check_data(INF, FILEHDR, CURLOC);
  if (done.failed) {
    const std::uint16_t e = platform::take_io_result();
    return "read error (DOS error " + std::to_string(e != 0 ? e : platform::kDosReadFault) + ")";
  }
  return data_problem(done, FILEHDR);
}

std::optional<std::string> data_problem(const RestoredData& done, const FILEHEADER& FILEHDR) {
  if (done.size != FILEHDR.ORIGFILESIZE) {
    return "size error (" + std::to_string(done.size) + " bytes, the header says " +
           std::to_string(FILEHDR.ORIGFILESIZE) + ")";
  }
  if (done.crc != FILEHDR.FILECRC) {
    return "CRC error (" + crc_digits(done.crc) + ", the header says " +
           crc_digits(FILEHDR.FILECRC) + ")";
  }
  return std::nullopt;
}

}  // namespace vyko
