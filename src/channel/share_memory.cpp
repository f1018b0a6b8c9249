#include "channel/share_memory.h"

#include "support/text.h"

namespace zublib {

namespace {

std::wstring SystemName(const std::string& name) {
  std::wstring wide;
  AnsiToWide(wide, name);
  return wide;
}

}  // namespace

ShareMemory::ShareMemory(const char* name, std::uint32_t size) {
  try {
    if (name) this->name = name;
  } catch (...) {
    return;
  }
  if (size != 0) this->size = size;
  if (!Open()) {
    Create();
    Open();
  }
}

ShareMemory::~ShareMemory() { Release(); }

bool ShareMemory::Open() {
  try {
    if (name.empty()) return false;
    if (!mappingHandle) {
      mappingHandle = platform::OpenMapping(SystemName(name));
      if (!mappingHandle) return false;
    }
    view = platform::MapView(mappingHandle);
    std::uint32_t regionSize = 0;
    if (!view || !platform::QueryRegionSize(view, regionSize)) {
      Release();
      return false;
    }
    size = regionSize;
    return true;
  } catch (...) {
    return false;
  }
}

bool ShareMemory::Create() {
  if (mappingHandle) return true;
  try {
    std::uint32_t error = 0;
    mappingHandle = platform::CreateMapping(SystemName(name), size, error);
    if (mappingHandle) return true;
    lastErrorCode = error;
    lastErrorText = "create file mapping error";
  } catch (...) {
  }
  return false;
}

void ShareMemory::Release() {
  if (view) platform::UnmapView(view);
  if (mappingHandle) platform::CloseObject(mappingHandle);
  view = nullptr;
  mappingHandle = nullptr;
}

void* ShareMemory::Data() { return view; }

}  // namespace zublib
