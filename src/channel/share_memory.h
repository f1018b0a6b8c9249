#pragma once
// A view of a named block of shared memory, opened if it exists, created otherwise.
#include <cstdint>
#include <string>

#include "platform/shared_memory.h"

namespace zublib {

class ShareMemory {
 public:
  ShareMemory(const char* name, std::uint32_t size);
  virtual ~ShareMemory();
  ShareMemory(const ShareMemory&) = delete;
  ShareMemory& operator=(const ShareMemory&) = delete;

  bool Open();
  bool Create();
  void Release();
  virtual void* Data();
  // The mapped region's size in whole pages once mapped, else the size asked for.
  std::uint32_t Size() const { return size; }
  const std::string& LastErrorText() const { return lastErrorText; }
  std::uint32_t LastErrorCode() const { return lastErrorCode; }

 private:
  platform::Handle mappingHandle = nullptr;
  std::string name = "_DEFAULT_SMB_";
  std::uint32_t size = 8;
  std::string lastErrorText;
  std::uint32_t lastErrorCode = 0;
  void* view = nullptr;
};

}  // namespace zublib
