#pragma once
#include <cstdint>
#include <string>

#include "platform/files/files.h"

// The add's check of an archive's whole chain of headers before it appends to it.
namespace vyko {

/// Where an add may append to an archive, after one walk of its whole chain.
struct AppendPoint {
  std::int64_t size = 0;            // the file's size when walked
  std::int64_t unfinished_at = -1;  // where an unfinished entry at the end begins, or -1
  std::string damage;               // what breaks the chain ("... at byte N"), empty if none
  bool data_past_end = false;       // the damage is an entry whose data runs past the end
};

/// Walks the chain of the archive open in `f` from byte 0, one read per entry, every
/// header stepped by 122 + COMPFILESIZE as every reader can. A chain that ends at the end
/// of the file is whole. An unfinished entry an add left when it was killed outright (the
/// placeholder marked with its own position, whatever lies behind it; an earlier version's
/// placeholder of zero bytes with no complete entry anywhere behind it; or a header cut off
/// at the end) is where the next entry goes, once cut away. Anything else is damage: a
/// header without the signature (a placeholder's mark naming another position too), one
/// whose HEADERSIZE is not 122 (the list could not pass it), an entry whose data runs past
/// the end, a zero header with complete entries behind it. CHECKIO ends the program on a
/// failed read.
AppendPoint find_append_point(platform::FileVar& f);

}  // namespace vyko
