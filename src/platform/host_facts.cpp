/*
 * Holds no state itself: it calls the forget function of each cache that keeps some.
 */
#include "platform/host_facts.h"

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/host_files.h"

namespace vyko::platform {

void forget_host_facts() {
  forget_kept_files();
  detail::forget_listings();
  detail::forget_local_disks();
  forget_code_page();
}

}  // namespace vyko::platform
