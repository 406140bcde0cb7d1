#pragma once

namespace torvik {

// Qt splits a large fill across its global thread pool and the painting
// thread waits until every piece is done; on a machine whose cores are busy
// those pool threads wait for a CPU like any other, and the GUI thread with
// them. Gives every pool thread the scheduler slice `shortSlice` asks for
// (see SetShortWakeLatency) and keeps the threads from expiring, so the
// setting stays. GUI thread; waits at most about a second for the pool.
void PreparePaintThreads(bool shortSlice = true);

}  // namespace torvik
