#pragma once
#include <cstddef>
#include <cstdint>

// The compression engine: compresses one open descriptor into another at a given offset,
// or restores one stream, with its own 8192-byte buffers, CRC-16 and failure exit. It
// knows nothing of archives, headers or names.
// The stream and the CRC are described in docs/format.md.
namespace vyko {

/// The engine's result record, written only on success.
struct RETURNREC {
  std::uint16_t FILECRC = 0;  // CRC-16/XMODEM of the uncompressed bytes
  std::int32_t FILESIZE = 0;  // bytes the engine wrote to OUTFILE
};

inline constexpr std::uint16_t LZWBITS = 13;        // largest code width
inline constexpr std::uint32_t LZWH1 = 0xA000;      // encoder table bytes at 13 bits
inline constexpr std::uint32_t LZWH2 = 0x6000;      // decoder table bytes at 13 bits
inline constexpr std::uint16_t ENGINE_OK = 0xFFFF;  // success result

/// Compresses INFILE from its current position to its end into OUTFILE from ABSOFST on.
/// HASHSG: a caller's block of at least LZWH1 bytes. Returns $FFFF after filling *RP,
/// or 0 after the failure exit (message written, *RP untouched). Never ends the program.
[[nodiscard]] std::uint16_t COMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST,
                                         RETURNREC* RP, void* HASHSG, std::uint16_t LZWTYPE);
/// Restores the stream at ABSOFST of INFILE into OUTFILE at its current position.
/// HASHSG: a caller's block of at least LZWH2 bytes. Returns $FFFF after filling *RP,
/// or 0 after the failure exit. A damaged stream ends decoding as at ENDCODE (the bytes
/// restored so far are written) and returns $FFFF; the caller's CRC check catches it.
[[nodiscard]] std::uint16_t DECOMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST,
                                           RETURNREC* RP, void* HASHSG, std::uint16_t LZWTYPE);

/// The longest stream `n` input bytes can give: one code of at most 13 bits per byte, the
/// clear codes, the end code and the last partial byte.
[[nodiscard]] std::size_t stream_bound(std::int64_t n);
/// COMPRESSFILE for a helper thread: the stream of INFILE, from its current position to
/// its end, goes to buf[0 .. cap) instead of a descriptor. Reads go straight to the host
/// and nothing is written to the console. Returns $FFFF after filling *RP (FILESIZE: the
/// stream's length), or 0 when a read fails or the stream would not fit.
[[nodiscard]] std::uint16_t COMPRESSTOMEMORY(int INFILE, std::uint8_t* buf, std::size_t cap,
                                             RETURNREC* RP, std::uint16_t LZWTYPE);
/// Writes a stream made by COMPRESSTOMEMORY (`made` is its record) into OUTFILE from
/// ABSOFST on, as COMPRESSFILE writes its own: $FFFF after setting *RP to `made`, or 0
/// after the failure exit (message written, *RP untouched).
[[nodiscard]] std::uint16_t WRITESTREAM(int OUTFILE, std::int32_t ABSOFST, const std::uint8_t* buf,
                                        const RETURNREC& made, RETURNREC* RP);

}  // namespace vyko
