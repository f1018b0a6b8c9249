#pragma once
// The layout of the message ring's shared block and the rules both of its
// sides follow. Writers (CircularBuffer) and the main application's reader
// (src/reader, which the ringreader tool uses) use only this, so the wire
// format is written down once.
//
// Block: readIndex (u32) at 0, written only by the reader; writeIndex (u32)
// at 4, written only by writers under the write lock; 4 reserved bytes at 8;
// slotCount slots of 4,096 bytes from 12, each a NUL-terminated text.
// Empty when readIndex == writeIndex, full when (writeIndex + 1) % slotCount
// == readIndex.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zublib {
namespace ring {

constexpr std::uint32_t kReadIndexOffset = 0;
constexpr std::uint32_t kWriteIndexOffset = 4;
constexpr std::uint32_t kReservedOffset = 8;
constexpr std::uint32_t kFirstSlotOffset = 12;
constexpr std::uint32_t kSlotSize = 4096;
// The longest text a slot carries; its NUL takes the slot's last byte.
constexpr std::uint32_t kMaxTextLength = kSlotSize - 1;

constexpr char kBlockPrefix[] = "VARKO_ZUB_SHARE_MEM_";
constexpr char kReadLockPrefix[] = "VARKO_ZUB_READ_LOCK_";
constexpr char kWriteLockPrefix[] = "VARKO_ZUB_WRITE_LOCK_";
constexpr char kWroteEventPrefix[] = "VARKO_ZUB_CBUF_WROTE_EVENT_NOTIFY_";

constexpr std::uint32_t SlotCountFor(std::uint32_t capacity) { return capacity + 1; }
constexpr std::uint32_t BlockSizeFor(std::uint32_t slotCount) { return kFirstSlotOffset + slotCount * kSlotSize; }

// One side's view of a ring block. It never touches memory outside
// `blockSize` bytes, whatever the header holds: another process can corrupt it.
class RingView {
 public:
  RingView(void* block, std::uint32_t blockSize, std::uint32_t slotCount)
      : block(static_cast<unsigned char*>(block)), blockSize(blockSize), slotCount(slotCount) {}

  std::uint32_t ReadIndex() const { return Load(kReadIndexOffset); }
  std::uint32_t WriteIndex() const { return Load(kWriteIndexOffset); }
  // A block that holds every slot. The indices are checked on each use.
  bool HoldsAllSlots() const { return block && slotCount > 0 && blockSize >= BlockSizeFor(slotCount); }

  enum class AppendResult { Appended, Full, Refused };
  // Writer side, with the write lock held: slot bytes first, then writeIndex
  // with release ordering. Refuses a text longer than kMaxTextLength, a block
  // too small and indices out of range; a full ring drops the text. Nothing changes unless appended.
  AppendResult Append(const char* text, std::size_t length);

  enum class TakeResult { Taken, Empty, Corrupt };
  // Reader side: the text of slot readIndex up to its first NUL (at most one
  // slot), then readIndex advanced with release ordering so the slot is free
  // only once read.
  TakeResult Take(std::string& text);

 private:
  std::uint32_t Load(std::uint32_t offset) const {
    return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(block + offset), __ATOMIC_ACQUIRE);
  }
  void Store(std::uint32_t offset, std::uint32_t value) {
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(block + offset), value, __ATOMIC_RELEASE);
  }
  unsigned char* Slot(std::uint32_t index) const { return block + kFirstSlotOffset + index * kSlotSize; }

  unsigned char* block;
  std::uint32_t blockSize;
  std::uint32_t slotCount;
};

}  // namespace ring
}  // namespace zublib
