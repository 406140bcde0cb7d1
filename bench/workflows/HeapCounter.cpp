/*
 * Replaces the global operator new and delete so every heap block passes through Counted or
 * Uncounted, which keep an atomic total of live bytes, as each block's usable size rather than the
 * size asked for, and the highest total seen. A thread-local depth, raised by CUncountedScope,
 * makes that thread skip the totals while still allocating and freeing.
 */
#include "bench/workflows/HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};
// Nesting depth of CUncountedScope on this thread; counting resumes only at 0.
thread_local int tUncounted = 0;

void* Counted(void* block) {
    // Replacement operator new must throw on failure rather than return null.
    if (block == nullptr) throw std::bad_alloc();
    if (tUncounted > 0) return block;
    // fetch_add returns the total before this block, so the size is added again.
    const auto live = gLive.fetch_add(static_cast<std::int64_t>(::malloc_usable_size(block))) +
                      static_cast<std::int64_t>(::malloc_usable_size(block));
    std::int64_t peak = gPeak.load();
    // A failed compare_exchange_weak reloads peak, so the loop ends once the stored peak is at
    // least live.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {}
    return block;
}

void Uncounted(void* block) noexcept {
    if (block == nullptr) return;
    if (tUncounted == 0) gLive.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(block)));
    std::free(block);
}

void* Aligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

namespace torvik::bench {

std::int64_t HeapLiveBytes() { return gLive.load(); }
std::int64_t HeapPeakBytes() { return gPeak.load(); }
void ResetHeapPeak() { gPeak.store(gLive.load()); }

CUncountedScope::CUncountedScope() { ++tUncounted; }
CUncountedScope::~CUncountedScope() { --tUncounted; }

}  // namespace torvik::bench

// A zero-byte request still gets a distinct non-null block.
void* operator new(std::size_t size) { return Counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return Counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new(std::size_t size, std::align_val_t alignment) { return Counted(Aligned(size, alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return Counted(Aligned(size, alignment)); }
void operator delete(void* block) noexcept { Uncounted(block); }
void operator delete[](void* block) noexcept { Uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { Uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { Uncounted(block); }
void operator delete(void* block, std::align_val_t) noexcept { Uncounted(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Uncounted(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Uncounted(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Uncounted(block); }
