#pragma once

namespace torvik {

// Asks the scheduler to give the calling thread a CPU soon after it wakes,
// before threads that run long, by giving it a short time slice. For a
// thread that only ever runs briefly, such as a GUI thread: on a machine
// whose cores are all busy it otherwise waits behind them for tens of
// milliseconds at every wake-up. Needs no privilege; false where the system
// refuses (the thread keeps its slice). `shortSlice` false asks for the
// usual slice again.
bool SetShortWakeLatency(bool shortSlice = true);

}  // namespace torvik
