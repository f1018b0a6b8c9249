#pragma once
// Whether a shared block can carry a ring: the one answer both of the ring's
// sides give, the writer to the status block, the reader to the application.
#include <cstdint>

#include "channel/status_layout.h"

namespace zublib {

class ShareMemory;

namespace ring {

// Usable when `block` is mapped and holds every slot; else NoBlock with the
// system's error code in `detail` (0 when none was given), or TooSmall with
// the block's size.
status::RingState StateOf(ShareMemory* block, std::uint32_t slotCount, std::uint32_t& detail);

}  // namespace ring
}  // namespace zublib
