#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "platform/files/files.h"

// The program-wide variables the command drivers share.
namespace vyko {

/// Bytes moved per read and write when stored data is copied (add and extract).
inline constexpr std::size_t kCopyBlock = 40960;

extern platform::FileVar INF;    // the input file (add) or the archive (extract, list)
extern platform::FileVar OUTF;   // the archive (add) or the output file (extract)
extern RETURNREC RETURNR;        // the engine's result record
extern std::uint16_t FILECOUNT;  // files added or restored by this command
extern bool FORCECOPY;           // store this file without compressing it

/// Puts every program-wide variable (and the platform's pending state) back to its
/// start value, so that a command can run again in the same process.
void reset_program_state();

}  // namespace vyko
