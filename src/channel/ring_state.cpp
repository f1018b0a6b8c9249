#include "channel/ring_state.h"

#include "channel/ring_layout.h"
#include "channel/share_memory.h"

namespace zublib {
namespace ring {

status::RingState StateOf(ShareMemory* block, std::uint32_t slotCount, std::uint32_t& detail) {
  detail = 0;
  if (!block || !block->Data()) {
    if (block) detail = block->LastErrorCode();
    return status::RingState::NoBlock;
  }
  if (!RingView(block->Data(), block->Size(), slotCount).HoldsAllSlots()) {
    detail = block->Size();
    return status::RingState::TooSmall;
  }
  return status::RingState::Usable;
}

}  // namespace ring
}  // namespace zublib
