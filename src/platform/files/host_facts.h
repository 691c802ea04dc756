#pragma once

// What the platform layer remembers of the host between calls, so that a command makes
// fewer host calls: directory listings, which devices are local disks
// (host_cache.h, with its table of what each holds and when it is trusted and dropped),
// and the code page's tables (code_page.cpp).
namespace vyko::platform {

/// Drops everything remembered of the host: a run of the program in the same process (a
/// test) starts from nothing.
void forget_host_facts();

}  // namespace vyko::platform
