#pragma once
// Named blocks of shared memory and views of them.
//
// Windows: paging-file-backed file mappings (OpenFileMappingW,
// CreateFileMappingW, MapViewOfFile, VirtualQuery). POSIX: shm_open/mmap
// under the name given by ObjectNameOf (posix/object_name.h); a fresh block
// is zero-filled, and a block lives while any process holds it open.
#include <cstdint>
#include <string>

#include "platform/sync.h"

namespace platform {

// Opens an existing block with full access; null when there is none.
Handle OpenMapping(const std::wstring& name);
// Creates the block of `size` bytes, or opens it when it exists. On failure
// null, with the system's error code in `lastError`.
Handle CreateMapping(const std::wstring& name, std::uint32_t size, std::uint32_t& lastError);
// Maps the whole block with full access; null on failure.
void* MapView(Handle mapping);
void UnmapView(const void* view);

// A block that other processes may map for reading only: created with full
// access for the caller, as CreateMapping does (POSIX: an ordinary block).
Handle CreateReadOnlyMapping(const std::wstring& name, std::uint32_t size, std::uint32_t& lastError);
// Opens an existing block for reading; null when there is none or it may not be read.
Handle OpenMappingForReading(const std::wstring& name);
// Maps the whole block for reading; null on failure.
const void* MapViewForReading(Handle mapping);
// Size in whole pages of the committed region that begins at `view` (0 when
// its first page is not committed); false on failure.
bool QueryRegionSize(const void* view, std::uint32_t& size);

}  // namespace platform
