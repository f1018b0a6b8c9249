// The ring writer against a block whose size and header another process
// chose: each write changes exactly writeIndex and the bytes of one slot, or
// nothing, and never touches memory outside the block.
//
// Input: block-size mode (u8) and its operand, readIndex, writeIndex and the
// reserved word (u32 each), then operations until the input ends:
//   0: write a text of u16 length (its bytes follow; a NUL among them ends it early)
//   1: the reader stores readIndex := u32    2: a stray writer stores writeIndex := u32
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>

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

// What the block must hold: its bytes as the rules say each write leaves
// them. Each write changes the header and at most one slot, so the model
// follows in the text's time; the whole block is compared once per input.
class Model {
 public:
  // Starts from the block as it is; the storage of earlier inputs is reused.
  void Reset(const unsigned char* block, std::uint32_t size) { bytes.assign(block, block + size); }

  // Applies a write of `text`; true when the rules append it.
  bool Write(const std::string& text) {
    if (bytes.size() < FullBlock) return false;
    const std::uint32_t w = LoadIndex(bytes.data(), ring::kWriteIndexOffset);
    const std::uint32_t r = LoadIndex(bytes.data(), ring::kReadIndexOffset);
    const std::size_t length = strnlen(text.c_str(), ring::kSlotSize);
    if (w >= SlotCount || r >= SlotCount || (w + 1) % SlotCount == r || length > ring::kMaxTextLength) return false;
    changedSlot = w;
    changedLength = length + 1;
    std::memcpy(bytes.data() + ring::kFirstSlotOffset + w * ring::kSlotSize, text.c_str(), changedLength);
    StoreIndex(bytes.data(), ring::kWriteIndexOffset, (w + 1) % SlotCount);
    return true;
  }
  void StoreIndexAt(std::uint32_t offset, std::uint32_t value) {
    if (bytes.size() >= ring::kFirstSlotOffset) StoreIndex(bytes.data(), offset, value);
  }
  // The header and the slot the last append wrote, as the model has them.
  bool HeaderAndSlotMatch(const unsigned char* block, bool appended) const {
    const std::size_t header = std::min<std::size_t>(bytes.size(), ring::kFirstSlotOffset);
    if (std::memcmp(block, bytes.data(), header) != 0) return false;
    const std::size_t slot = ring::kFirstSlotOffset + changedSlot * ring::kSlotSize;
    return !appended || std::memcmp(block + slot, bytes.data() + slot, changedLength) == 0;
  }
  bool WholeMatches(const unsigned char* block) const { return std::memcmp(block, bytes.data(), bytes.size()) == 0; }

 private:
  std::vector<unsigned char> bytes;
  std::uint32_t changedSlot = 0;
  std::size_t changedLength = 0;
};

// The layout view on a block of exactly the chosen size: any byte it touched
// beyond the block stops the run under AddressSanitizer. One allocation for
// all inputs, with what lies outside the block poisoned, costs no page faults.
class HeapRing {
 public:
  explicit HeapRing(std::uint32_t size) : size(size) {
    ASAN_POISON_MEMORY_REGION(Storage(), kStorageSize);
    ASAN_UNPOISON_MEMORY_REGION(Bytes(), size);
  }
  ~HeapRing() { ASAN_UNPOISON_MEMORY_REGION(Storage(), kStorageSize); }
  unsigned char* Bytes() { return Storage() + kGuard; }
  std::uint32_t Size() const { return size; }
  bool Write(const std::string& text) {
    ring::RingView view(Bytes(), size, SlotCount);
    return view.Append(text.c_str(), strnlen(text.c_str(), ring::kSlotSize)) == ring::RingView::AppendResult::Appended;
  }

 private:
  static constexpr std::size_t kGuard = 64;  // poisoned bytes before the block
  static constexpr std::size_t kStorageSize = kGuard + 2 * FullBlock + 65536 + kGuard;
  static unsigned char* Storage() {
    static unsigned char* storage = new unsigned char[kStorageSize];
    return storage;
  }
  std::uint32_t size;
};

// The ring itself, over the named block of the chosen size. Making the block
// and the ring's named objects costs far more than a run of writes, so each
// size's ring is kept for the inputs that follow.
class SharedRing {
 public:
  explicit SharedRing(std::uint32_t size)
      : suffix("tesmo_fuzz_ring_" + std::to_string(getpid()) + "_" + std::to_string(size)),
        block((ring::kBlockPrefix + suffix).c_str(), size),
        buffer(zublib::channel::kVideoCapacity, suffix.c_str()),
        asked(size) {}

  unsigned char* Bytes() { return static_cast<unsigned char*>(block.Data()); }
  std::uint32_t Size() const { return block.Size(); }
  std::uint32_t Asked() const { return asked; }
  bool Write(const std::string& text) { return buffer.Write(text.c_str()) == zublib::WriteOutcome::Written; }

 private:
  std::string suffix;
  zublib::ShareMemory block;  // made first, so the ring opens it with the chosen size
  zublib::CircularBuffer<tagShareMemData> buffer;
  std::uint32_t asked;
};

SharedRing& SharedRingOfSize(std::uint32_t size) {
  constexpr std::size_t kKept = 8;
  static std::vector<std::unique_ptr<SharedRing>> rings;  // the most recently used last
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (rings[i]->Asked() != size) continue;
    std::rotate(rings.begin() + i, rings.begin() + i + 1, rings.end());
    return *rings.back();
  }
  if (rings.size() == kKept) rings.erase(rings.begin());
  rings.push_back(std::make_unique<SharedRing>(size));
  return *rings.back();
}

// One of the two rings and its model, checked write by write.
template <class Ring>
class Checked {
 public:
  Checked(Ring& ring, Model& model, const std::vector<unsigned char>& header) : ring(ring), model(model) {
    std::memset(ring.Bytes(), 0, ring.Size());
    std::memcpy(ring.Bytes(), header.data(), std::min<std::size_t>(ring.Size(), header.size()));
    model.Reset(ring.Bytes(), ring.Size());
  }

  void Write(const std::string& text) {
    const bool appended = model.Write(text);
    FUZZ_CHECK(ring.Write(text) == appended);
    FUZZ_CHECK(model.HeaderAndSlotMatch(ring.Bytes(), appended));
  }
  void StoreIndex(std::uint32_t offset, std::uint32_t value) {
    model.StoreIndexAt(offset, value);
    if (ring.Size() >= ring::kFirstSlotOffset) ::StoreIndex(ring.Bytes(), offset, value);
  }
  ~Checked() { FUZZ_CHECK(model.WholeMatches(ring.Bytes())); }

 private:
  Ring& ring;
  Model& model;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  std::uint32_t blockSize = BlockSize(input);
  std::vector<unsigned char> header(ring::kFirstSlotOffset);
  for (std::uint32_t offset = 0; offset < ring::kFirstSlotOffset; offset += 4)
    StoreIndex(header.data(), offset, input.U32());

  SharedRing& shared = SharedRingOfSize(blockSize);
  FUZZ_CHECK(shared.Bytes() != nullptr);
  HeapRing heap(blockSize);
  static Model heapModel, sharedModel;
  // Each input starts from zero bytes under the header it gives.
  Checked<HeapRing> heapChecked(heap, heapModel, header);
  Checked<SharedRing> sharedChecked(shared, sharedModel, header);

  while (!input.AtEnd()) {
    std::uint8_t operation = input.U8() % 3;
    if (operation == 0) {
      std::string text = input.Bytes(input.U16() % MaxTextLength);
      heapChecked.Write(text);
      sharedChecked.Write(text);
    } else {
      std::uint32_t offset = operation == 1 ? ring::kReadIndexOffset : ring::kWriteIndexOffset;
      std::uint32_t value = input.U32();
      heapChecked.StoreIndex(offset, value);
      sharedChecked.StoreIndex(offset, value);
    }
  }
  return 0;
}
