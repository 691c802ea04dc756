#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/extract_entry.h"
#include "commands/header_walk.h"
#include "commands/program_state.h"
#include "console/console.h"
#include "engine/engine.h"
#include "platform/attributes.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "platform/text_output.h"

namespace vyko {
namespace {

inline constexpr std::int32_t COPY_BLOCK = 40960;  // bytes moved per read and write

void write_entry_start(std::string_view verb, const std::string& FILENAME,
                       const std::string& OUTFILE) {
  platform::write_text(verb);
  platform::write_padded(printable(FILENAME), 12);
  platform::write_text(" --> " + OUTFILE + "  ");
}

// Restores a compressed entry through the engine; returns the time stamp the file gets:
// the stored one, or 0 after a CRC error (the file is kept and counted).
std::int32_t restore_compressed(const FILEHEADER& FILEHDR, std::int64_t data_pos) {
  // The engine takes a 32-bit offset; data beyond it cannot belong to a sound archive.
  if (data_pos > INT32_MAX) end_corrupted_archive();
  // The decoder's table. The engine sets up what it uses of it on every call, so one block,
  // cleared once, serves every entry.
  static std::vector<std::uint8_t> table(LZWH2);
  const std::uint16_t R =
      DECOMPRESSFILE(platform::file_handle(INF), platform::file_handle(OUTF),
                     static_cast<std::int32_t>(data_pos), &RETURNR, table.data(), LZWBITS);
  if (R != kEngineOk) {
    end_with_message(
        "Error: " + std::to_string(R) + " returned from VYKO1213.OBJ - Program Terminated", 1);
  }
  if (RETURNR.FILECRC != FILEHDR.FILECRC) {
    platform::write_line("\aCRC ERROR\a - File left in place but is corrupted");
    return 0;
  }
  return FILEHDR.FILEDATE;
}

// Copies a stored entry's ORIGFILESIZE bytes in blocks; a short write is a full disk.
void restore_stored(const FILEHEADER& FILEHDR, std::int64_t data_pos) {
  platform::seek_file(INF, data_pos);
  CHECKIO(INF);
  std::vector<std::uint8_t> buffer(COPY_BLOCK);
  std::int32_t LEFTTOREAD = FILEHDR.ORIGFILESIZE;
  while (LEFTTOREAD > 0) {
    const std::int32_t TOREAD = LEFTTOREAD >= COPY_BLOCK ? COPY_BLOCK : LEFTTOREAD;
    LEFTTOREAD -= TOREAD;
    std::size_t ACTUALR = 0;
    platform::block_read(INF, buffer.data(), static_cast<std::size_t>(TOREAD), &ACTUALR);
    CHECKIO(INF);
    std::size_t ACTUALW = 0;
    platform::block_write(OUTF, buffer.data(), ACTUALR, &ACTUALW);
    CHECKIO(OUTF);
    if (ACTUALW != ACTUALR) {
      end_with_message("\aDISK FULL???\a\r\n\aDISK FULL???\a", 99);
    }
    if (ACTUALR == 0) break;  // the archive ends inside the data: nothing more to copy
  }
}

}  // namespace

void restore_entry(const FILEHEADER& FILEHDR, std::int64_t CURLOC, const std::string& OUTFILE) {
  const std::string FILENAME = field_string(FILEHDR.FILENAME);
  if (platform::file_handle(OUTF) < 0) {  // else entry_is_wanted made it, as create_file does
    platform::assign_file(OUTF, OUTFILE + FILENAME);
    platform::create_file(OUTF, true);
    CHECKIO(OUTF);
  }
  STARTTIME = TIMESTAMP();

  const std::int64_t data_pos = CURLOC + static_cast<std::int64_t>(HEADER_BYTES);
  std::int32_t stamp = FILEHDR.FILEDATE;
  if (FILEHDR.COMPRESSTYPE == COMPRESSED) {
    write_entry_start("UnLZW13ing: ", FILENAME, OUTFILE);
    stamp = restore_compressed(FILEHDR, data_pos);
  } else {
    write_entry_start("UnStoring : ", FILENAME, OUTFILE);
    restore_stored(FILEHDR, data_pos);
  }

  // The time stamp through the open file, the attributes by name once it is closed.
  platform::set_ftime(OUTF, static_cast<std::uint32_t>(stamp));
  CHECKIO(OUTF);
  platform::close_file(OUTF);
  CHECKIO(OUTF);
  platform::set_fattr(OUTF, FILEHDR.FILEATTR);
  CHECKIO(OUTF);
  ++FILECOUNT;

  platform::write_text(" ");
  write_elapsed_seconds(STARTTIME);
  platform::write_text(" seconds");
  platform::end_line();
}

}  // namespace vyko
