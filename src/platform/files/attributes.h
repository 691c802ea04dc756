#pragma once
#include <cstdint>

#include "platform/files/files.h"

// DOS attributes by name: read-only is the absence of the owner's write permission;
// archive is reported for every regular file; hidden and system live in the extended
// attribute user.DOSATTRIB ("0x" and two hex digits) where the file system has them.
namespace vyko::platform {

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

/// The attribute bits of the file bound to `f`. Sets the DOS-service status (and the
/// pending I/O result on failure).
void get_attributes(FileVar& f, std::uint16_t& attr);
/// The attribute bits of the regular file open in `f`, whose status `status` has just been
/// read (content_identity). Needs no name; leaves nothing pending.
std::uint16_t attributes_of_open(const FileVar& f, const ContentIdentity& status);
/// Sets the attribute bits of the file bound to `f` (directory and volume bits are
/// ignored). Sets the DOS-service status (and the pending I/O result on failure).
void set_attributes(FileVar& f, std::uint16_t attr);
/// set_attributes through the descriptor of the file open in `f` (a file being restored,
/// which may have no name yet).
void set_attributes_of_open(FileVar& f, std::uint16_t attr);

}  // namespace vyko::platform
