#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/file_header.h"
#include "engine/engine.h"

// Restoring ahead of the extract command: one helper thread walks the archive's chain a few
// entries ahead of the command and restores its small compressed entries into memory, so
// that when the command comes to one it only writes the file. The helper reads the archive
// by positioned reads of its own, writes nothing and takes no signal. The decoder has one
// set of tables, so the helper decodes only while the command does not: at a compressed
// entry it leaves to the command (a larger one, or one whose bytes it could not take whole)
// it waits until the command is past it, and an entry it has not come to yet when the
// command does is the command's too (the command never waits for a helper that is behind).
// A file gets the same bytes either way.
namespace vyko {

/// An entry's bytes restored ahead, and the record and outcome the engine gave for them.
struct RestoredAhead {
  const std::uint8_t* bytes = nullptr;  // record.FILESIZE bytes
  RETURNREC record;
  RestoreOutcome outcome;  // where its stream ended
};

class RestoreAhead {
 public:
  /// Entries whose data and original size are both at most this many bytes are restored
  /// ahead; the others are the command's.
  static constexpr std::int32_t kMaxEntry = 32 * 1024;
  /// Restored bytes held at once: at least two of the largest entries.
  static constexpr std::size_t kRingBytes = 2 * static_cast<std::size_t>(kMaxEntry);
  /// Entries the helper may be ahead of the command (stored ones take no room in the ring).
  static constexpr std::size_t kMaxSlots = 256;

  /// Starts the helper on the archive open on `fd`, `size` bytes long, unless `threads`
  /// is 0.
  RestoreAhead(int fd, std::int64_t size, unsigned threads);
  /// Stops the helper and waits for it.
  ~RestoreAhead();
  RestoreAhead(const RestoreAhead&) = delete;
  RestoreAhead& operator=(const RestoreAhead&) = delete;

  /// The command is at the entry whose header FILEHDR is at CURLOC: its bytes when the
  /// helper restored them (kept until passed), waiting only for a decode under way. Null
  /// otherwise, and then, when the entry is compressed, the helper decodes nothing until
  /// passed(CURLOC): the command restores the entry itself.
  const RestoredAhead* take(std::int64_t CURLOC, const FILEHEADER& FILEHDR);
  /// The command is done with the entry at CURLOC (after every take, whatever it did).
  void passed(std::int64_t CURLOC);

 private:
  // One entry the helper came to, in chain order.
  struct Slot {
    std::int64_t at = 0;    // the header's position
    std::uint8_t type = 0;  // COMPRESSTYPE, ORIGFILESIZE, COMPFILESIZE as the helper read them
    std::int32_t orig = 0;
    std::int32_t comp = 0;
    bool made = false;   // restored: record.FILESIZE bytes at ring_[offset]
    bool waits = false;  // left to the command: the helper waits until it is passed
    std::size_t offset = 0;
    RETURNREC record;
    RestoreOutcome outcome;
  };

  void run();
  // The helper's walk over the chain; returns at its end, or when it is to stop.
  void walk();
  // Waits (with m_ held) until the entry of `slot`, whose header is `h`, is settled:
  // restored here, or left to the command (waits) or behind it. False once the helper is
  // to stop.
  bool settle(const FILEHEADER& h, Slot& slot, std::unique_lock<std::mutex>& lock);
  // Restores the entry of `slot` into the ring at its offset (made when it decodes whole),
  // with m_ let go meanwhile and busy_ set.
  void decode_slot(const FILEHEADER& h, Slot& slot, std::unique_lock<std::mutex>& lock);
  // Makes the helper's read buffer hold the archive's bytes [from, to); false when they
  // cannot be read whole.
  bool hold(std::int64_t from, std::int64_t to);
  // Where `n` restored bytes may go in the ring now (with m_ held); false when there is no
  // room for them yet.
  bool room_for(std::size_t n, std::size_t& offset) const;
  // Drops the oldest slot (with m_ held).
  void drop_front();
  // The helper waits for the command to move (with m_ held), watching a while first when
  // that is to come `soon`; false once it is to stop.
  bool helper_waits(std::unique_lock<std::mutex>& lock, bool soon);
  // The command waits for the helper to move (with m_ held), watching a while first.
  void command_waits(std::unique_lock<std::mutex>& lock);
  // One side has moved on (with m_ held): the other, asleep, is woken to look again.
  void command_moved();
  void helper_moved();
  void stop();

  const int fd_;
  const std::int64_t size_;
  std::unique_ptr<std::uint8_t[]> ring_;  // restored bytes of the slots, in chain order
  std::unique_ptr<std::uint8_t[]> read_;  // the helper's window on the archive
  std::int64_t read_at_ = 0;              // the archive offset of read_[0]
  std::size_t read_valid_ = 0;            // bytes held from read_at_ on

  // Each side waits for the other by watching its count of moves a short while before it
  // sleeps, so that while both are busy neither has to wake the other (a wake-up costs
  // more than restoring a small entry).
  std::atomic<std::uint64_t> command_moves_{0};  // the command took or passed an entry
  std::atomic<std::uint64_t> helper_moves_{0};   // the helper added a slot, or ended
  std::atomic<std::int64_t> helper_at_{-1};      // the entry the helper is at
  std::mutex m_;
  std::condition_variable helper_cv_;   // the helper sleeps here
  std::condition_variable command_cv_;  // the command sleeps here
  bool helper_sleeps_ = false;          // (m_) the helper waits on helper_cv_
  bool command_sleeps_ = false;         // (m_) the command waits on command_cv_
  std::deque<Slot> slots_;              // (m_) from the command's entry on
  std::int64_t passed_ = -1;            // (m_) the command is past every entry up to here
  std::int64_t claimed_ = -1;           // (m_) the entry the command restores itself, last
  bool started_ = false;                // (m_) the helper runs
  bool busy_ = false;                   // (m_) the helper is decoding
  bool stopping_ = false;               // (m_)
  bool finished_ = false;               // (m_) the helper walks no further
  RestoredAhead current_;
  std::thread helper_;
};

}  // namespace vyko
