#pragma once
#include <cstdint>

namespace torvik::bench {

// The bytes the program holds through operator new, counted by the
// replacement operators of HeapCounter.cpp (the usable size of each block).
std::int64_t HeapLiveBytes();
// The most held at once since the last ResetHeapPeak.
std::int64_t HeapPeakBytes();
void ResetHeapPeak();

// While one lives, what its thread allocates and frees is not counted.
class CUncountedScope {
public:
    CUncountedScope();
    ~CUncountedScope();
    CUncountedScope(const CUncountedScope&) = delete;
    CUncountedScope& operator=(const CUncountedScope&) = delete;
};

}  // namespace torvik::bench
