#include "http2/header_block_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Each block carries its size in front of it, so that free and realloc can count it off.
constexpr std::size_t kPrefix = alignof(std::max_align_t);
static_assert(kPrefix >= sizeof(std::size_t), "no room for the block size");

std::size_t& BudgetUsed(void* user) { return *static_cast<std::size_t*>(user); }

std::size_t& SizeOf(void* pointer) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - kPrefix); }

void* Allocate(std::size_t size, void* user) {
  std::size_t& used = BudgetUsed(user);
  if (size > HeaderBlockDecoder::kMemoryBudget - used) return nullptr;
  char* block = static_cast<char*>(::operator new(size + kPrefix, std::nothrow));
  if (block == nullptr) return nullptr;
  used += size;
  *reinterpret_cast<std::size_t*>(block) = size;
  return block + kPrefix;
}

void Free(void* pointer, void* user) {
  if (pointer == nullptr) return;
  BudgetUsed(user) -= SizeOf(pointer);
  ::operator delete(static_cast<char*>(pointer) - kPrefix);
}

void* AllocateZeroed(std::size_t count, std::size_t size, void* user) {
  if (size != 0 && count > HeaderBlockDecoder::kMemoryBudget / size) return nullptr;
  void* pointer = Allocate(count * size, user);
  if (pointer != nullptr) std::memset(pointer, 0, count * size);
  return pointer;
}

void* Reallocate(void* pointer, std::size_t size, void* user) {
  if (pointer == nullptr) return Allocate(size, user);
  void* moved = Allocate(size, user);
  if (moved == nullptr) return nullptr;  // the old block stays, as realloc leaves it
  std::memcpy(moved, pointer, std::min(size, SizeOf(pointer)));
  Free(pointer, user);
  return moved;
}

}  // namespace

HeaderBlockDecoder::HeaderBlockDecoder() : memory{&heldBytes, Allocate, Free, AllocateZeroed, Reallocate} {
  if (nghttp2_hd_inflate_new2(&inflater, &memory) != 0) throw std::bad_alloc();
}

HeaderBlockDecoder::~HeaderBlockDecoder() { Break(); }

void HeaderBlockDecoder::Break() {
  if (inflater != nullptr) nghttp2_hd_inflate_del(inflater);
  inflater = nullptr;
}

bool HeaderBlockDecoder::Decode(std::string_view bytes, bool last, FieldSink& sink) {
  static const std::uint8_t kNothing = 0;
  const std::uint8_t* in = bytes.empty() ? &kNothing : reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (inflater != nullptr) {
    nghttp2_nv field;
    int flags = 0;
    const auto used = nghttp2_hd_inflate_hd2(inflater, &field, &flags, in, left, last ? 1 : 0);
    if (used < 0) break;
    in += used;
    left -= static_cast<std::size_t>(used);
    if (flags & NGHTTP2_HD_INFLATE_EMIT)
      sink.Field(std::string_view(reinterpret_cast<const char*>(field.name), field.namelen),
                 std::string_view(reinterpret_cast<const char*>(field.value), field.valuelen));
    if (flags & NGHTTP2_HD_INFLATE_FINAL) {
      nghttp2_hd_inflate_end_headers(inflater);
      return true;
    }
    if (!(flags & NGHTTP2_HD_INFLATE_EMIT) && left == 0) return true;
  }
  Break();
  return false;
}

bool HeaderBlockDecoder::AllowTableSize(std::uint32_t settingValue) {
  if (inflater != nullptr && nghttp2_hd_inflate_change_table_size(inflater, std::min(settingValue, kMaxTableSize)) == 0)
    return true;
  Break();
  return false;
}
