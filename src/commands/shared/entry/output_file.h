#pragma once
#include <optional>
#include <string>

#include "archive/file_header.h"
#include "commands/shared/entry/failure.h"
#include "commands/shared/entry/sinks.h"
#include "platform/files/files.h"
#include "platform/files/restored_file.h"

// A restored file as the commands make it: begun (platform/files/restored_file.h: no name,
// or a hidden temporary one, until it is complete), written through its sink, then
// finished by the one finish step, whose policy for damaged data the caller chooses. Its
// removal on a break is registered as it is begun and forgotten once it is placed or
// discarded, so that a break never leaves a cut-short file under an entry's name.
namespace vyko {

/// True when the entry FILEHDR is restored in a moment (its data and its restored bytes
/// both at most 128 KiB): its file is made under its name at once, and its report line may
/// go out whole at its end.
bool restores_in_a_moment(const FILEHEADER& FILEHDR);

/// What a caller does with a file whose data turned out damaged.
enum class DamagedData {
  keep_marked,  // kept with the time stamp 0 where no file stood (d, r, --extract); an old
                // file of its name is never written over
  remove,       // removed (--salvage delivers only what is proven)
};

/// What the finish step did with the file.
enum class Finished {
  placed,       // sound: its time stamp and attributes set, under its name
  kept_marked,  // damaged, where no file stood: under its name with the time stamp 0
  old_kept,     // damaged, where a file stood: removed, the old file as it was
  removed,      // removed: the policy, or the finish failed
};

/// What becomes of a damaged entry's file, as a notice ends: "; kept with the time stamp
/// 0", "; the damaged entry was not written over the file there", "; removed".
std::string damaged_outcome_words(Finished what);

struct FinishResult {
  Finished what = Finished::removed;
  std::optional<Failure> failure;  // the finish itself failed (the file is removed)
};

class OutputFile {
 public:
  /// Restores through the caller's file variable `f` (OUTF for d and r).
  explicit OutputFile(platform::FileVar& f) : file_(f), sink_(f) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// A file not finished goes.
  ~OutputFile() { discard(); }

  /// As RestoredFile::begin_if_free and begin, with the removal on a break registered.
  bool begin_if_free(const std::string& path, bool small);
  bool begin(const std::string& path, bool small);
  bool begun() const { return file_.begun(); }
  bool replaces() const { return file_.replaces(); }
  /// The name it is to take, as the reports show it.
  const std::string& path() { return file_.file().path; }
  /// Where its data goes.
  EntrySink& sink() { return sink_; }

  /// The one finish step of a restored file: a sound one gets the time stamp and
  /// attributes of FILEHDR and takes its name (over the old file, when one stood there); a
  /// damaged one is kept with the time stamp 0 where no file stood and `damaged` says so,
  /// else it goes and an old file stays as it was. A failure of the finish (the time stamp,
  /// the attributes, the rename) removes it and is returned.
  FinishResult finish(const FILEHEADER& FILEHDR, bool sound, DamagedData damaged);
  /// The file goes; an old file of its name stays as it was. What is pending stays.
  void discard();

 private:
  bool armed(bool begun);
  platform::RestoredFile file_;
  FileSink sink_;
};

}  // namespace vyko
