#pragma once
// The program's global operator new and delete, counting the bytes they hand
// out, for the memory benchmarks: every allocation of the product (its
// strings, tables, records, and the HPACK decoders' allocator) goes through
// them, so the counts are exact and the same in every run.
#include <atomic>

// Bytes allocated and not yet freed.
extern std::atomic<long long> liveBytes;
// The most liveBytes has been since it was last set.
extern std::atomic<long long> peakBytes;
