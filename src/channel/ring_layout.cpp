#include "channel/ring_layout.h"

#include <cstring>

namespace zublib {
namespace ring {

RingView::AppendResult RingView::Append(const char* text, std::size_t length) {
  if (!text || length > kMaxTextLength || !HoldsAllSlots()) return AppendResult::Refused;
  // Each index is read once, so the one checked is the one used.
  std::uint32_t w = WriteIndex();
  std::uint32_t r = ReadIndex();
  if (w >= slotCount || r >= slotCount) return AppendResult::Refused;
  std::uint32_t next = (w + 1) % slotCount;
  if (next == r) return AppendResult::Full;
  std::memcpy(Slot(w), text, length);
  Slot(w)[length] = 0;
  Store(kWriteIndexOffset, next);
  return AppendResult::Appended;
}

RingView::TakeResult RingView::Take(std::string& text) {
  if (!HoldsAllSlots()) return TakeResult::Corrupt;
  std::uint32_t r = ReadIndex();
  std::uint32_t w = WriteIndex();
  if (w >= slotCount || r >= slotCount) return TakeResult::Corrupt;
  if (r == w) return TakeResult::Empty;
  const unsigned char* slot = Slot(r);
  const void* end = std::memchr(slot, 0, kSlotSize);
  std::size_t length = end ? static_cast<const unsigned char*>(end) - slot : kSlotSize;
  text.assign(reinterpret_cast<const char*>(slot), length);
  Store(kReadIndexOffset, (r + 1) % slotCount);
  return TakeResult::Taken;
}

}  // namespace ring
}  // namespace zublib
