#include "tests/support/NetErrors.h"

#include <cerrno>

namespace torvik::test {

// A receive limit (SO_RCVTIMEO) that passes reads as "try again".
NetErrorNumbers NetErrors() { return {EINVAL, ECONNREFUSED, ECONNRESET, EAGAIN}; }

bool ResetAfterDataFailsTheReceive() { return true; }

}  // namespace torvik::test
