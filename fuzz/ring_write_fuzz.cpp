// The ring writer against a block whose size and header another process
// chose: each write changes exactly writeIndex and the bytes of one slot, or
// nothing, and never touches memory outside the block.
//
// Input: block-size mode (u8) and its operand, readIndex, writeIndex and the
// reserved word (u32 each), then operations until the input ends:
//   0: write a text of u16 length (its bytes follow; a NUL among them ends it early)
//   1: the reader stores readIndex := u32    2: a stray writer stores writeIndex := u32
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "channel/circular_buffer.h"
#include "channel/ring_layout.h"
#include "channel/video_channel.h"
#include "channel/share_memory.h"
#include "check.h"

namespace {

namespace ring = zublib::ring;

const std::uint32_t SlotCount = ring::SlotCountFor(zublib::channel::kVideoCapacity);
const std::uint32_t FullBlock = ring::BlockSizeFor(SlotCount);
const std::size_t MaxTextLength = 2 * ring::kSlotSize;

std::uint32_t BlockSize(ByteReader& input) {
  switch (input.U8() % 4) {
    case 0:
      return FullBlock;
    case 1:
      return FullBlock - 1 - input.U16() % FullBlock;
    case 2:
      return FullBlock + input.U16();
    default:
      return 1 + input.U32() % (2 * FullBlock);
  }
}

std::uint32_t LoadIndex(const unsigned char* block, std::uint32_t offset) {
  std::uint32_t value;
  std::memcpy(&value, block + offset, 4);
  return value;
}

void StoreIndex(unsigned char* block, std::uint32_t offset, std::uint32_t value) {
  std::memcpy(block + offset, &value, 4);
}

// What a write of `text` must have done to `before`, given the usable block size.
std::vector<unsigned char> Expected(std::vector<unsigned char> before, std::uint32_t usable, const std::string& text,
                                    bool& appended) {
  appended = false;
  if (usable < FullBlock) return before;
  std::uint32_t w = LoadIndex(before.data(), ring::kWriteIndexOffset);
  std::uint32_t r = LoadIndex(before.data(), ring::kReadIndexOffset);
  std::size_t length = strnlen(text.c_str(), ring::kSlotSize);
  appended = w < SlotCount && r < SlotCount && (w + 1) % SlotCount != r && length <= ring::kMaxTextLength;
  if (appended) {
    std::memcpy(before.data() + ring::kFirstSlotOffset + w * ring::kSlotSize, text.c_str(), length + 1);
    StoreIndex(before.data(), ring::kWriteIndexOffset, (w + 1) % SlotCount);
  }
  return before;
}

// The layout view on a heap block of exactly the chosen size: any byte it
// touched beyond the block stops the run under AddressSanitizer.
void CheckView(std::vector<unsigned char>& block, const std::string& text) {
  std::unique_ptr<unsigned char[]> exact(new unsigned char[block.size()]);
  std::memcpy(exact.get(), block.data(), block.size());
  ring::RingView view(exact.get(), static_cast<std::uint32_t>(block.size()), SlotCount);
  bool appended;
  std::vector<unsigned char> expected = Expected(block, block.size(), text, appended);
  std::size_t length = strnlen(text.c_str(), ring::kSlotSize);
  ring::RingView::AppendResult result = view.Append(text.c_str(), length);
  FUZZ_CHECK((result == ring::RingView::AppendResult::Appended) == appended);
  FUZZ_CHECK(std::memcmp(exact.get(), expected.data(), block.size()) == 0);
  block = expected;
}

// The ring itself, over the named block: compared through a second view of it.
class SharedRing {
 public:
  SharedRing(std::uint32_t size)
      : suffix("tesmo_fuzz_ring_" + std::to_string(getpid())),
        block((ring::kBlockPrefix + suffix).c_str(), size),
        buffer(zublib::channel::kVideoCapacity, suffix.c_str()) {}

  unsigned char* Bytes() { return static_cast<unsigned char*>(block.Data()); }
  std::uint32_t Size() const { return block.Size(); }

  void CheckWrite(const std::string& text) {
    std::vector<unsigned char> before(Bytes(), Bytes() + Size());
    bool appended;
    std::vector<unsigned char> expected = Expected(before, Size(), text, appended);
    FUZZ_CHECK(buffer.Write(text.c_str()) == appended);
    FUZZ_CHECK(std::memcmp(Bytes(), expected.data(), Size()) == 0);
  }

 private:
  std::string suffix;
  zublib::ShareMemory block;  // made first, so the ring opens it with the chosen size
  zublib::CircularBuffer<tagShareMemData> buffer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  std::uint32_t blockSize = BlockSize(input);
  std::vector<unsigned char> header(ring::kFirstSlotOffset);
  for (std::uint32_t offset = 0; offset < ring::kFirstSlotOffset; offset += 4)
    StoreIndex(header.data(), offset, input.U32());

  SharedRing shared(blockSize);
  FUZZ_CHECK(shared.Bytes() != nullptr);
  std::vector<unsigned char> heap(blockSize);
  std::memcpy(heap.data(), header.data(), std::min<std::size_t>(blockSize, header.size()));
  std::memcpy(shared.Bytes(), header.data(), std::min<std::size_t>(shared.Size(), header.size()));

  while (!input.AtEnd()) {
    std::uint8_t operation = input.U8() % 3;
    if (operation == 0) {
      std::string text = input.Bytes(input.U16() % MaxTextLength);
      CheckView(heap, text);
      shared.CheckWrite(text);
    } else {
      std::uint32_t offset = operation == 1 ? ring::kReadIndexOffset : ring::kWriteIndexOffset;
      std::uint32_t value = input.U32();
      if (heap.size() >= ring::kFirstSlotOffset) StoreIndex(heap.data(), offset, value);
      if (shared.Size() >= ring::kFirstSlotOffset) StoreIndex(shared.Bytes(), offset, value);
    }
  }
  return 0;
}
