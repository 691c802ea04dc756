#pragma once
#include <cstdint>
#include <string>

#include "archive/file_header.h"
#include "commands/extract/restore_ahead.h"
#include "commands/shared/entry/output_file.h"
#include "commands/shared/entry/verdict.h"

// The steps of restoring one entry: the header checks, the decision to write, and the
// restoring itself. `output_dir` is the output directory as typed, with its closing '/'
// (empty for the current directory); `out` the file being restored (through OUTF).
namespace vyko {

/// True when the entry is to be skipped by the verdict on its header: a header type other
/// than 1, a newer release level not confirmed, or an unknown compression type, each with
/// its message. Ends the program with the corrupted-archive message for data beyond the
/// format's 32-bit offsets, and by SIGINT when the release question is answered with
/// Ctrl-C.
bool entry_is_skipped(const FILEHEADER& FILEHDR, const HeaderVerdict& header);

/// True when the entry is to be written: its name is a bare file name and does not name
/// the archive itself (else a notice line says it was skipped) and, when the output file
/// exists (a symbolic link counts), R says "OverWriting & " or D's question is answered
/// yes. When nothing had the output name, `out` is begun already (the new file made);
/// otherwise it is not. Ends the program by SIGINT on Ctrl-C; CHECKIO ends it on a failed
/// close.
bool entry_is_wanted(const FILEHEADER& FILEHDR, const std::string& output_dir, bool overwrite,
                     OutputFile& out);

/// Begins `out` unless it is begun already (over an existing file, a symbolic link of that
/// name replaced, never followed), restores the data of the entry whose header is at CURLOC
/// (or hands on `made`, its bytes restored ahead), judges it against its header (`header`
/// the verdict on the header alone) and finishes the file: the time stamp and attributes,
/// its name; a damaged entry with the CRC error line on standard output, one line on
/// standard error naming what is wrong, kept with the time stamp 0 where no file stood and
/// never written over an old one. Counts it in FILECOUNT and writes its line. Returns false
/// when the entry is not whole. Ends the program on an engine failure (1), a full disk
/// (99) or, through CHECKIO, any failed file operation (1), the old file as it was and
/// the reason on standard error.
[[nodiscard]] bool restore_entry(const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                                 const std::string& output_dir, Verdict header,
                                 std::int64_t archive_size, const RestoredAhead* made,
                                 OutputFile& out);

}  // namespace vyko
