#pragma once

// What the platform layer remembers of the host between calls, so that a command makes
// fewer host calls; docs/files-and-names.md ("What the platform remembers") says when each
// is trusted and when it is dropped:
// - descriptors kept past a close, for the next open of the same name (files.cpp);
// - directory listings, for case-insensitive lookups (name_resolution.cpp);
// - whether a device holds a local disk file system (local_disk.cpp);
// - the code page's tables and the locale's character set (code_page.cpp).
namespace vyko::platform {

/// Drops everything remembered of the host: a run of the program in the same process (a
/// test) starts from nothing.
void forget_host_facts();

}  // namespace vyko::platform
