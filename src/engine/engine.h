#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>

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
inline constexpr std::uint16_t kEngineOk = 0xFFFF;  // success result
/// An OUTFILE of DECOMPRESSFILE that is no descriptor: the bytes restored are counted and
/// their CRC taken, never written. For a check that needs no copy.
inline constexpr int kDiscardOutput = -2;
/// A max_stream that no stream exceeds.
inline constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

/// What a bounded compression tells beyond RETURNREC.
struct CompressOutcome {
  std::int64_t bytes_read = 0;  // input bytes taken from INFILE
  bool cut_short = false;       // stopped early: the stream grew longer than max_stream
};

/// What a restore tells beyond RETURNREC: where the stream ended. The stream is the first
/// (stream_bits + 7) / 8 bytes from ABSOFST on; what follows them is not part of it.
struct RestoreOutcome {
  /// The bits from the stream's first up to the end of the code that ended decoding:
  /// ENDCODE at the width it was written at (one bit narrower than the reader takes it
  /// right after a widening), a CLEARCODE or a code the stream may not have; or every bit
  /// the input had, when a code would have come from beyond it (input_ended).
  std::uint64_t stream_bits = 0;
  bool input_ended = false;  // the stream ran into the end of the input
};

/// Compresses INFILE from its current position to its end into OUTFILE from ABSOFST on.
/// HASHSG: a caller's block of at least LZWH1 bytes. Returns $FFFF after filling *RP,
/// or 0 after the failure exit (message written, *RP untouched). Never ends the program.
/// The add command compresses through compress_file_bounded and compress_to_memory; this
/// form serves the tests, fuzz targets and benchmarks.
[[nodiscard]] std::uint16_t COMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST,
                                         RETURNREC* RP, void* HASHSG, std::uint16_t LZWTYPE);
/// COMPRESSFILE that stops as soon as the stream is longer than `max_stream` bytes (the
/// caller will then store the file instead): it returns $FFFF with cut_short set, RP
/// filled with what it has (FILESIZE > max_stream, all of it written from ABSOFST on; FILECRC
/// over the bytes_read bytes taken), and reads no further. Otherwise as COMPRESSFILE, with
/// bytes_read = every byte read up to the end of INFILE. A stream exactly max_stream bytes
/// long is not cut short. `outcome` may be null. With `input_size` (>= 0, the size the
/// caller saw), at most that many bytes are read (the end is not read for when they all
/// came), and the stream goes to ABSOFST on by positioned writes, OUTFILE's position left
/// as it was.
[[nodiscard]] std::uint16_t compress_file_bounded(int INFILE, int OUTFILE, std::int32_t ABSOFST,
                                                  RETURNREC* RP, void* HASHSG,
                                                  std::uint16_t LZWTYPE, std::int64_t max_stream,
                                                  CompressOutcome* outcome,
                                                  std::int64_t input_size = -1);
/// Restores the stream at ABSOFST of INFILE into OUTFILE at its current position.
/// HASHSG: a caller's block of at least LZWH2 bytes. Returns $FFFF after filling *RP,
/// or 0 after the failure exit. A damaged stream ends decoding as at ENDCODE (the bytes
/// restored so far are written) and returns $FFFF; the caller's CRC check catches it.
[[nodiscard]] std::uint16_t DECOMPRESSFILE(int INFILE, int OUTFILE, std::int32_t ABSOFST,
                                           RETURNREC* RP, void* HASHSG, std::uint16_t LZWTYPE);
/// DECOMPRESSFILE reading the stream by positioned reads: INFILE's position stays as it was.
[[nodiscard]] std::uint16_t decompress_file_at(int INFILE, int OUTFILE, std::int32_t ABSOFST,
                                               RETURNREC* RP, void* HASHSG, std::uint16_t LZWTYPE);

/// decompress_file_at for a helper thread, from memory into memory: the stream starts at
/// `in`, which holds the `in_size` bytes the file has from there on (all of them up to its
/// end when `in_is_all`), and the bytes restored go to out[0 .. cap). Returns $FFFF after
/// filling *RP (FILESIZE: the bytes in `out`), as decompress_file_at would on that file;
/// 0 when they would not fit, or decoding would read beyond `in_size` bytes that are not
/// the end of the file (the caller then restores from the file). Writes nothing to the
/// console. It decodes with this thread's own tables, beside restores on other threads.
/// `outcome`, when given, gets where the stream ended (on success).
[[nodiscard]] std::uint16_t decompress_in_memory(const std::uint8_t* in, std::size_t in_size,
                                                 bool in_is_all, std::uint8_t* out, std::size_t cap,
                                                 RETURNREC* RP, RestoreOutcome* outcome = nullptr);
/// (The restore into a sink of bytes instead of a descriptor, and the handing on of bytes
/// decompress_in_memory restored: engine/restore.h.)

/// The input bytes the last call on descriptors read, whether it succeeded or not: what
/// decoding a stream of unknown length cost.
[[nodiscard]] std::int64_t last_bytes_read();

/// The longest stream `n` input bytes can give: one code of at most 13 bits per byte, the
/// clear codes, the end code and the last partial byte.
[[nodiscard]] std::size_t stream_bound(std::int64_t n);
/// compress_file_bounded for a helper thread: the stream of INFILE, from its current
/// position to its end, goes to buf[0 .. cap) instead of a descriptor. Reads go straight
/// to the host and nothing is written to the console. A stream longer than max_stream is
/// no failure: $FFFF with cut_short set, as compress_file_bounded. Returns $FFFF after
/// filling *RP (FILESIZE: the bytes held in buf), or 0 when a read fails or the stream
/// would not fit. Room for min(stream_bound(input size), max_stream + 2) bytes always
/// suffices (a cut stream ends within the code that passed the bound). `input_size` as for
/// compress_file_bounded.
[[nodiscard]] std::uint16_t compress_to_memory(int INFILE, std::uint8_t* buf, std::size_t cap,
                                               RETURNREC* RP, std::uint16_t LZWTYPE,
                                               std::int64_t max_stream, CompressOutcome* outcome,
                                               std::int64_t input_size = -1);
/// Writes a stream made by compress_to_memory (`made` is its record) into OUTFILE from
/// ABSOFST on by positioned writes (OUTFILE's position left as it was): $FFFF after setting *RP to
/// `made`, or 0 after the failure exit (message written, *RP untouched).
[[nodiscard]] std::uint16_t write_stream(int OUTFILE, std::int32_t ABSOFST, const std::uint8_t* buf,
                                         const RETURNREC& made, RETURNREC* RP);

}  // namespace vyko
