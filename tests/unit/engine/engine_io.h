#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/restore.h"
#include "support/code_stream.h"

// Runs the engine entry points on temporary files and collects what they left behind.
namespace vyko::test {

struct EngineRun {
  std::uint16_t result = 0;         // $FFFF or 0
  RETURNREC rec{0x5A5A, -7};        // starts with a marker so an untouched record shows
  std::string out;                  // bytes of the output file from the start of the stream
  std::string text;                 // what the engine wrote to standard output
  std::int64_t in_pos = -1;         // input position after the call
  std::int64_t out_pos = -1;        // output position after the call
  std::vector<std::size_t> writes;  // sizes of the writes to the output, when traced
  std::int64_t bytes_read = -1;     // last_bytes_read() after a restore
  RestoreOutcome outcome;           // where the stream ended (restore_to_sink)
};

/// Compresses `data` from position `in_start` on into a file at offset `ofst` (after `ofst`
/// bytes of filler). `out` is what follows the filler.
EngineRun compress_bytes(const std::string& data, std::int32_t ofst = 0, std::int64_t in_start = 0);
/// compress_file_bounded on `data` as compress_bytes does COMPRESSFILE; `outcome` gets what
/// the call reports beyond the record.
EngineRun compress_bytes_bounded(const std::string& data, std::int64_t max_stream,
                                 CompressOutcome& outcome, std::int32_t ofst = 0,
                                 std::int64_t input_size = -1);
/// compress_to_memory on `data` (read from a file) into a buffer of `cap` bytes, or of
/// stream_bound(data.size()) when cap is -1; `out` is the stream held (on success).
EngineRun compress_into_memory(const std::string& data, long cap = -1,
                               std::int64_t max_stream = kNoBound,
                               CompressOutcome* outcome = nullptr);
/// Decompresses `stream` placed at offset `ofst` of the input file into an output file that
/// already holds `out_before` and stands behind it. `out` is what follows `out_before`.
/// `positioned`: by decompress_file_at instead.
EngineRun decompress_bytes(const std::string& stream, std::int32_t ofst = 0,
                           const std::string& out_before = "", bool positioned = false);
/// decompress_to_sink on `file` (the stream at `ofst`) into memory, with `options`; `out`
/// is what the sink took. `fail_put_at`: the sink refuses the bytes once it holds that many.
EngineRun restore_to_sink(const std::string& file, const RestoreOptions& options,
                          std::int32_t ofst = 0, std::int64_t fail_put_at = -1);
/// Round trip helper: the compressed stream of `data` (result and record checked).
std::string stream_of(const std::string& data);

/// Codes of `data` as the stream's definition gives them, with their widths (a reference
/// model kept deliberately simple: a hash map of (string code, byte) pairs).
std::vector<std::pair<std::uint32_t, unsigned>> reference_codes(const std::string& data,
                                                                unsigned maxwidth = 13);
/// Generators for test data of the kinds the engine meets; the same seed gives the same bytes.
std::string text_like(std::size_t n, std::uint32_t seed);
std::string binary_like(std::size_t n, std::uint32_t seed);
std::string random_bytes(std::size_t n, std::uint32_t seed);
std::string runs(std::size_t n, std::uint32_t seed);
/// The stream a reference encoder builds from those codes.
std::string reference_stream(const std::string& data);

/// A stream as its codes and their widths, to be changed and packed again.
using CodeList = std::vector<std::pair<std::uint32_t, unsigned>>;
/// The place in `codes` of the code that follows n data codes of cycle k (from 0).
std::size_t code_place(const CodeList& codes, std::size_t k, std::size_t n);
/// The codes packed as a stream.
std::string pack(const CodeList& codes);
/// The stream of `a` with a CLEARCODE after its last data code instead of ENDCODE (where
/// no full cycle ends), then the cycles of `b`: a stream that clears early.
std::string early_clear_stream(const std::string& a, const std::string& b);

}  // namespace vyko::test
