#pragma once
#include <cstdint>
#include <string>

#include "archive/file_header.h"
#include "commands/shared/entry/verdict.h"
#include "platform/files/files.h"

// Checking one entry without writing it anywhere (--test, --json --test): the one verdict on
// its header, then its data decoded (or read, when stored) into a sink that only takes the
// bytes, and judged against the header, then its name.
namespace vyko {

struct EntryCheck {
  bool sound = true;
  Verdict verdict = Verdict::sound;  // its short name: verdict_name
  std::string words;                 // "ok", or what is wrong
};

/// What --test says of the entry FILEHDR whose header is at CURLOC in `archive`
/// (`archive_size` bytes long): the verdict on its header first, then its header size,
/// then its data, then whether its name is one plain file name that a restore can create.
/// A newer release level is checked as any other. Never ends the program.
EntryCheck check_entry(platform::FileVar& archive, const FILEHEADER& FILEHDR, std::int64_t CURLOC,
                       std::int64_t archive_size);

}  // namespace vyko
