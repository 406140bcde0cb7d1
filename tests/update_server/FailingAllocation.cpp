// Kept in a file of its own: inlined into the code that allocates, GCC takes
// the replaced operators for a mismatched new and free.
#include "FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_failFrom{0};  // 0: no allocation fails

}  // namespace

void* operator new(std::size_t size) {
    std::size_t from = g_failFrom.load(std::memory_order_relaxed);
    if (from != 0 && size >= from && g_failFrom.compare_exchange_strong(from, 0)) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace torvik::test {

void FailNextAllocationFrom(std::size_t bytes) { g_failFrom = bytes; }

bool CancelAllocationFailure() { return g_failFrom.exchange(0) != 0; }

}  // namespace torvik::test
