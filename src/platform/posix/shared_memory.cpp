#include "platform/shared_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/posix/object_name.h"
#include "platform/posix/shared_segment.h"

namespace platform {

namespace {

class MappingObject : public KernelObject {
 public:
  explicit MappingObject(std::unique_ptr<SharedSegment> segment) : segment(std::move(segment)) {}
  SharedSegment& Segment() { return *segment; }

 private:
  std::unique_ptr<SharedSegment> segment;
};

// POSIX cannot say how large a mapping is, so the views are remembered here.
class ViewTable {
 public:
  void Add(const void* view, std::size_t length) {
    std::lock_guard<std::mutex> hold(lock);
    lengths[view] = length;
  }
  std::size_t Remove(const void* view) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = lengths.find(view);
    if (found == lengths.end()) return 0;
    std::size_t length = found->second;
    lengths.erase(found);
    return length;
  }
  std::size_t LengthOf(const void* view) {
    std::lock_guard<std::mutex> hold(lock);
    auto found = lengths.find(view);
    return found == lengths.end() ? 0 : found->second;
  }

 private:
  std::mutex lock;
  std::map<const void*, std::size_t> lengths;
};

ViewTable& Views() {
  static ViewTable* views = new ViewTable;  // outlives every static that still holds a view
  return *views;
}

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// Size of the block under the setup lock, so a creator still sizing it is waited for.
off_t SettledSize(SharedSegment& segment) {
  if (!segment.LockSetup()) return -1;
  off_t size = segment.Size();
  segment.UnlockSetup();
  return size;
}

}  // namespace

Handle OpenMapping(const std::wstring& name) {
  try {
    if (name.empty()) return nullptr;
    std::unique_ptr<SharedSegment> segment = SharedSegment::OpenNamed(ObjectNameOf(name), false);
    // A block of size 0 lost its creator before it was sized: treat it as absent.
    if (!segment || SettledSize(*segment) <= 0) return nullptr;
    return new MappingObject(std::move(segment));
  } catch (...) {
    return nullptr;
  }
}

Handle CreateMapping(const std::wstring& name, std::uint32_t size, std::uint32_t& lastError) {
  try {
    if (size == 0) {
      lastError = EINVAL;
      return nullptr;
    }
    std::unique_ptr<SharedSegment> segment =
        name.empty() ? SharedSegment::CreateUnnamed() : SharedSegment::OpenNamed(ObjectNameOf(name), true);
    if (!segment || !segment->LockSetup()) {
      lastError = errno;
      return nullptr;
    }
    // An existing block keeps its size; a fresh one reads as zero bytes.
    bool sized = segment->Size() > 0 || ftruncate(segment->Descriptor(), size) == 0;
    int error = errno;
    segment->UnlockSetup();
    if (!sized) {
      lastError = error;
      return nullptr;
    }
    return new MappingObject(std::move(segment));
  } catch (...) {
    lastError = ENOMEM;
    return nullptr;
  }
}

void* MapView(Handle mapping) {
  auto* object = dynamic_cast<MappingObject*>(static_cast<KernelObject*>(mapping));
  if (!object) return nullptr;
  off_t size = SettledSize(object->Segment());
  if (size <= 0) return nullptr;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object->Segment().Descriptor(), 0);
  if (view == MAP_FAILED) return nullptr;
  std::size_t page = PageSize();
  try {
    Views().Add(view, (static_cast<std::size_t>(size) + page - 1) / page * page);
  } catch (...) {
    munmap(view, size);
    return nullptr;
  }
  return view;
}

void UnmapView(const void* view) {
  std::size_t length = Views().Remove(view);
  if (length > 0) munmap(const_cast<void*>(view), length);
}

Handle CreateReadOnlyMapping(const std::wstring& name, std::uint32_t size, std::uint32_t& lastError) {
  return CreateMapping(name, size, lastError);
}

Handle OpenMappingForReading(const std::wstring& name) { return OpenMapping(name); }

const void* MapViewForReading(Handle mapping) { return MapView(mapping); }

bool QueryRegionSize(const void* view, std::uint32_t& size) {
  std::size_t length = Views().LengthOf(view);
  if (length == 0) return false;
  size = static_cast<std::uint32_t>(length);
  return true;
}

}  // namespace platform
