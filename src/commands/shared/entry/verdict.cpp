/*
 * Judges an archive entry in two stages and puts the outcome into words. check_header looks at the
 * header fields and the archive size alone; its verdict is then passed to data_verdict, which
 * weighs the restored size, CRC and stream length only if the header was sound. The small
 * predicates sort verdicts into groups, and verdict_name and verdict_words turn one into a fixed
 * label or a sentence with the entry's numbers. Nothing here does I/O or keeps state between
 * calls.
 */
#include "commands/shared/entry/verdict.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace vyko {

bool never_restored(Verdict v) {
  return v == Verdict::unknown_header_type || v == Verdict::unknown_method ||
         v == Verdict::beyond_offsets;
}

bool damaged_header(Verdict v) {
  return v == Verdict::negative_size || v == Verdict::sizes_differ || v == Verdict::cut_by_end;
}

bool data_whole(Verdict v) {
  // stream_ends_early counts as whole because data_verdict gives it only after size and CRC have
  // both matched.
  return v == Verdict::sound || v == Verdict::stream_ends_early;
}

std::int64_t data_bytes(const FILEHEADER& FILEHDR) {
  return FILEHDR.COMPRESSTYPE == COMPRESSED ? FILEHDR.COMPFILESIZE : FILEHDR.ORIGFILESIZE;
}

HeaderVerdict check_header(const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                           std::int64_t archive_size) {
  HeaderVerdict v;
  // These two flags stand apart from the verdict: a header can be sound and still have either set,
  // so a caller that cares must test them itself.
  v.newer_release = FILEHDR.RELEASELEVEL > PGMRELLVL;
  v.odd_header_size = FILEHDR.HEADERSIZE != kHeaderBytes;
  const std::int64_t data_pos = CURLOC + static_cast<std::int64_t>(kHeaderBytes);
  // The first match wins, and later tests lean on earlier ones: the sizes are compared only for a
  // known method, and a negative COMPFILESIZE is ruled out before it could shrink the sum in the
  // last test and hide a cut.
  if (FILEHDR.HEADERTYPE != kFileHeaderType) {
    v.verdict = Verdict::unknown_header_type;
  } else if (FILEHDR.COMPRESSTYPE != COMPRESSED && FILEHDR.COMPRESSTYPE != UNCOMPRESSED) {
    v.verdict = Verdict::unknown_method;
  } else if (data_pos > INT32_MAX) {
    // With a 122-byte header the last CURLOC that passes is 2147483525, whose data starts at
    // exactly 2147483647.
    v.verdict = Verdict::beyond_offsets;
  } else if (FILEHDR.ORIGFILESIZE < 0 || FILEHDR.COMPFILESIZE < 0) {
    v.verdict = Verdict::negative_size;
  } else if (FILEHDR.COMPRESSTYPE == UNCOMPRESSED && FILEHDR.ORIGFILESIZE != FILEHDR.COMPFILESIZE) {
    v.verdict = Verdict::sizes_differ;
  } else if (data_pos + FILEHDR.COMPFILESIZE > archive_size) {
    // COMPFILESIZE serves for stored entries too, as both sizes are known to be equal by now.
    v.verdict = Verdict::cut_by_end;
  }
  return v;
}

Verdict data_verdict(const FILEHEADER& FILEHDR, Verdict header, const DataSeen& seen) {
  // Header damage outranks the data, so an entry cut by the end of the archive is not reported as
  // a size error as well.
  if (header != Verdict::sound) return header;
  if (seen.size != FILEHDR.ORIGFILESIZE) return Verdict::size_error;
  if (seen.crc != FILEHDR.FILECRC) return Verdict::crc_error;
  // The test for 0 or more keeps the unknown value -1 out; it would otherwise be below a
  // COMPFILESIZE of 300 and pass for an early end.
  if (FILEHDR.COMPRESSTYPE == COMPRESSED && seen.stream_bytes >= 0 &&
      seen.stream_bytes < FILEHDR.COMPFILESIZE) {
    return Verdict::stream_ends_early;
  }
  return Verdict::sound;
}

std::string_view verdict_name(Verdict v) {
  // There is no default case, so a compiler that checks enum switches can point out a verdict
  // added without a name.
  switch (v) {
    case Verdict::sound:
      return "ok";
    case Verdict::unknown_header_type:
      return "unknown header type";
    case Verdict::unknown_method:
      return "unknown method";
    case Verdict::beyond_offsets:
      return "beyond the offsets";
    case Verdict::negative_size:
      return "negative size";
    case Verdict::sizes_differ:
      return "sizes differ";
    case Verdict::cut_by_end:
      return "data past the end";
    case Verdict::size_error:
      return "size error";
    case Verdict::crc_error:
      return "crc error";
    case Verdict::stream_ends_early:
      return "stream ends early";
    case Verdict::read_failure:
      return "read error";
    case Verdict::output_failure:
      return "write error";
    case Verdict::odd_header_size:
      return "odd header size";
    case Verdict::unsafe_name:
      return "unsafe name";
  }
  return "";
}

std::string verdict_words(Verdict v, const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                          std::int64_t archive_size, const DataSeen& seen) {
  switch (v) {
    case Verdict::sound:
      return "ok";
    case Verdict::unknown_header_type:
      return "unknown header type " + std::to_string(FILEHDR.HEADERTYPE);
    case Verdict::unknown_method:
      return "unknown compression type " + std::to_string(FILEHDR.COMPRESSTYPE);
    case Verdict::beyond_offsets:
      return "its data lies beyond the 2 GiB the format can address";
    case Verdict::negative_size:
      // When both sizes are negative, only ORIGFILESIZE is named.
      return "a negative size " +
             std::to_string(FILEHDR.ORIGFILESIZE < 0 ? FILEHDR.ORIGFILESIZE : FILEHDR.COMPFILESIZE);
    case Verdict::sizes_differ:
      return "stored, but its sizes differ (" + std::to_string(FILEHDR.ORIGFILESIZE) + " and " +
             std::to_string(FILEHDR.COMPFILESIZE) + ")";
    case Verdict::cut_by_end:
      return cut_words(CURLOC + static_cast<std::int64_t>(kHeaderBytes), FILEHDR.COMPFILESIZE,
                       archive_size);
    case Verdict::size_error:
      // Needs the caller's real `seen`: the default one would say 0 bytes here.
      return "size error (" + std::to_string(seen.size) + " bytes, the header says " +
             std::to_string(FILEHDR.ORIGFILESIZE) + ")";
    case Verdict::crc_error:
      return "CRC error (" + crc_digits(seen.crc) + ", the header says " +
             crc_digits(FILEHDR.FILECRC) + ")";
    case Verdict::stream_ends_early:
      return "its stream ends after " + std::to_string(seen.stream_bytes) + " of its " +
             std::to_string(FILEHDR.COMPFILESIZE) +
             " stored bytes (the rest may hold other entries: vyko --salvage searches it)";
    case Verdict::read_failure:
      return "the archive could not be read";
    case Verdict::output_failure:
      return "the output could not be written";
    case Verdict::odd_header_size:
      return odd_header_size_words(FILEHDR);
    case Verdict::unsafe_name:
      return "not a plain file name, so no command restores it";
  }
  return "";
}

std::string cut_words(std::int64_t data_pos, std::int64_t data_bytes, std::int64_t archive_size) {
  // An archive that ends at or before data_pos gives 0 rather than a negative count. With data_pos
  // 122 and archive_size 132, 10 bytes are there.
  const std::int64_t there = archive_size > data_pos ? archive_size - data_pos : 0;
  return "the archive ends inside its data: " + std::to_string(there) + " of its " +
         std::to_string(data_bytes) + " bytes are there";
}

std::string odd_header_size_words(const FILEHEADER& FILEHDR) {
  return "header size " + std::to_string(FILEHDR.HEADERSIZE) + ", not 122";
}

}  // namespace vyko
