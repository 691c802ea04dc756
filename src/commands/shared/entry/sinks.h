#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "commands/shared/entry/failure.h"
#include "engine/restore.h"
#include "platform/files/files.h"

// Where the data of an entry goes. A sink is the engine's ByteSink (put bytes: true, or
// false when it cannot take them) and keeps, when it refuses, the failure that says why,
// for the restore to hand on. The restore counts the bytes and takes their CRC whatever the
// sink; a sink only takes them.
namespace vyko {

class EntrySink : public ByteSink {
 public:
  /// True once a put() returned false; failure() then says why.
  bool refused() const { return refused_; }
  const Failure& failure() const { return failure_; }

 protected:
  ~EntrySink() = default;
  /// Refuses the bytes of a put() for the reason `f`: returns false.
  bool refuse(Failure f) {
    failure_ = std::move(f);
    refused_ = true;
    return false;
  }

 private:
  Failure failure_;
  bool refused_ = false;
};

/// The bytes written to the open file `f` at its position (a restored file, standard
/// output): a failed write refuses them with its I/O result, a short one (a full disk, the
/// file-size limit) with the host's reason and no I/O result.
class FileSink final : public EntrySink {
 public:
  explicit FileSink(platform::FileVar& f) : f_(f) {}
  bool put(const std::uint8_t* p, std::size_t n) override;

 private:
  platform::FileVar& f_;
};

/// The bytes taken and dropped: a check of the size and CRC alone (--test).
class CheckSink final : public EntrySink {
 public:
  bool put(const std::uint8_t*, std::size_t) override { return true; }
};

/// The bytes kept in memory, at most `limit` of them (more are refused).
class MemorySink final : public EntrySink {
 public:
  explicit MemorySink(std::size_t limit) : limit_(limit) {}
  bool put(const std::uint8_t* p, std::size_t n) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::size_t limit_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vyko
