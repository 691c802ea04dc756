#include "engine/engine_state.h"
#include "platform/fd_io.h"

namespace vyko {
namespace {

using engine::state;

// Entry sequence shared by both entry points: parameters into the state, counters
// cleared. A width the engine has no room for is refused through the failure exit.
void begin_call(int INFILE, int OUTFILE, std::int32_t ABSOFST, RETURNREC* RP, void* HASHSG,
                std::uint16_t LZWTYPE, engine::EngineState& s = state) {
  s.INFILE = INFILE;
  s.OUTFILE = OUTFILE;
  s.ABSOFST = ABSOFST;
  s.RP = RP;
  s.HASHSG = static_cast<std::uint8_t*>(HASHSG);
  s.LZWTYPE = LZWTYPE;
  s.TABLELIMIT = 1u << (LZWTYPE & 31);
  s.CRCVALUE = 0;
  s.BYTESOUT = 0;
  s.SINK = nullptr;
  s.SINKCAP = 0;
  if (LZWTYPE < engine::MINWIDTH || LZWTYPE > engine::MAXWIDTH || HASHSG == nullptr ||
      RP == nullptr) {
    engine::DISKERROR(s);
  }
}

// Normal end: the record gets the CRC and the byte count.
std::uint16_t end_call(const engine::EngineState& s = state) {
  s.RP->FILECRC = s.CRCVALUE;
  s.RP->FILESIZE = static_cast<std::int32_t>(s.BYTESOUT);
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

std::size_t stream_bound(std::int64_t n) {
  const auto bytes = static_cast<std::size_t>(n < 0 ? 0 : n);
  const std::size_t codes = bytes + bytes / (engine::MAXTABLE - engine::FIRSTFREE + 1) + 4;
  return (codes * engine::MAXWIDTH + 7) / 8;
}

std::uint16_t COMPRESSTOMEMORY(int INFILE, std::uint8_t* buf, std::size_t cap, RETURNREC* RP,
                               std::uint16_t LZWTYPE) {
  // Refused quietly: this may run on a helper thread, which writes nothing.
  if (buf == nullptr || RP == nullptr || LZWTYPE < engine::MINWIDTH || LZWTYPE > engine::MAXWIDTH)
    return 0;
  engine::EngineState& s = engine::memory_state;
  try {
    // The encoder keeps its own tables: the buffer stands in for the table block.
    begin_call(INFILE, -1, 0, RP, buf, LZWTYPE, s);
    s.SINK = buf;
    s.SINKCAP = cap;
    engine::ENCODE_INTO_MEMORY();
    return end_call(s);
  } catch (const engine::DiskErrorUnwind&) {
    return 0;
  }
}

std::uint16_t WRITESTREAM(int OUTFILE, std::int32_t ABSOFST, const std::uint8_t* buf,
                          const RETURNREC& made, RETURNREC* RP) {
  try {
    if (RP == nullptr || made.FILESIZE < 0 || (buf == nullptr && made.FILESIZE > 0)) {
      engine::DISKERROR();
    }
    state.OUTFILE = OUTFILE;
    state.BYTESOUT = 0;
    if (!platform::fd_seek(OUTFILE, ABSOFST)) engine::DISKERROR();
    engine::write_output(buf, static_cast<std::size_t>(made.FILESIZE), state);
    *RP = made;
    return ENGINE_OK;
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
