#pragma once
#include <cstddef>

namespace torvik::test {

// Allocation failure on demand: the next allocation of at least `bytes`, on
// any thread, throws std::bad_alloc. The program's global operator new is
// replaced for this.
void FailNextAllocationFrom(std::size_t bytes);

// Takes back a failure that has not happened yet; returns whether one was
// still waiting (so that a test can tell that nothing failed).
bool CancelAllocationFailure();

}  // namespace torvik::test
