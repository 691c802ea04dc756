#include "engine/engine_state.h"
#include "platform/fd_io.h"

namespace vyko {
namespace {

using engine::state;

// Entry sequence shared by both entry points: parameters into the state, counters
// cleared. A width the engine has no room for is refused through the failure exit.
void begin_call(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP, void* HASHSG,
                std::uint16_t LZWTYPE) {
  state.INFILE = INFILE;
  state.OUTFILE = OUTFILE;
  state.ABSOFST = ABSOFST;
  state.RP = RP;
  state.HASHSG = static_cast<std::uint8_t*>(HASHSG);
  state.LZWTYPE = LZWTYPE;
  state.TABLELIMIT = 1u << (LZWTYPE & 31);
  state.CRCVALUE = 0;
  state.BYTESOUT = 0;
  if (LZWTYPE < engine::MINWIDTH || LZWTYPE > engine::MAXWIDTH || HASHSG == nullptr ||
      RP == nullptr) {
    engine::DISKERROR();
  }
}

// Normal end: the record gets the CRC and the byte count.
std::uint16_t end_call() {
  state.RP->FILECRC = state.CRCVALUE;
  state.RP->FILESIZE = static_cast<std::int32_t>(state.BYTESOUT);
  return ENGINE_OK;
}

}  // namespace

std::uint16_t COMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                           void* HASHSG, std::uint16_t LZWTYPE) {
  try {
    begin_call(INFILE, OUTFILE, ABSOFST, RP, HASHSG, LZWTYPE);
    if (!platform::fd_seek(OUTFILE, ABSOFST)) engine::DISKERROR();
    engine::ENCODE();
    return end_call();
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

std::uint16_t DECOMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP,
                             void* HASHSG, std::uint16_t LZWTYPE) {
  try {
    begin_call(INFILE, OUTFILE, ABSOFST, RP, HASHSG, LZWTYPE);
    if (!platform::fd_seek(INFILE, ABSOFST)) engine::DISKERROR();
    engine::DECODE();
    return end_call();
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

}  // namespace vyko
