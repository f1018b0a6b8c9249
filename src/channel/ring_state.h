#pragma once
// Whether a shared block can carry a ring: the one answer both of the ring's
// sides give, the writer to the status block, the reader to the application.
#include <cstdint>

#include "channel/status_layout.h"

namespace zublib {

class ShareMemory;

namespace ring {

// kUsable when `block` is mapped and holds every slot; else kNoBlock with the
// system's error code in `detail` (0 when none was given), or kTooSmall with
// the block's size.
status::RingState StateOf(ShareMemory* block, std::uint32_t slotCount, std::uint32_t& detail);

}  // namespace ring
}  // namespace zublib
