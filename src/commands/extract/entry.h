#pragma once
#include <cstdint>
#include <string>

#include "archive/file_header.h"
#include "commands/extract/restore_ahead.h"

// The steps of restoring one entry: the header checks, the decision to write, and the
// restoring itself. `OUTFILE` is the output directory as typed, with its closing '/'
// (empty for the current directory).
namespace vyko {

/// True when the entry is to be skipped: a header type other than 1, a newer release
/// level not confirmed, or an unknown compression type, each with its message. Ends the
/// program by SIGINT when the release question is answered with Ctrl-C.
bool entry_is_skipped(const FILEHEADER& FILEHDR);

/// True when the entry is to be written: its name is a bare file name and does not name
/// the archive itself (else a notice line says it was skipped) and, when the output file
/// exists (a symbolic link counts), R says "OverWriting & " or D's question is answered
/// yes. When nothing had the output name, OUTF is left open on the new empty output file;
/// otherwise OUTF is closed. Ends the program by SIGINT on Ctrl-C; CHECKIO ends it on a
/// failed close.
bool entry_is_wanted(const FILEHEADER& FILEHDR, const std::string& OUTFILE, bool overwrite);

/// Creates the output file unless OUTF is open on it already (a symbolic link of that
/// name replaced, never followed),
/// restores the data of the entry whose header is at CURLOC (or writes `made`, its bytes
/// restored ahead), sets its time stamp and
/// attributes, counts it in FILECOUNT and writes its line. Returns false when the file is
/// not whole: a CRC error, or the entry's data runs past the end of the archive, which is
/// `archive_size` bytes long (a notice on standard error). Ends the program on an engine failure
/// (1), a full disk (99) or, through CHECKIO, any failed file operation (1).
[[nodiscard]] bool restore_entry(const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                                 const std::string& OUTFILE, std::int64_t archive_size,
                                 const RestoredAhead* made);

}  // namespace vyko
