#pragma once
#include <memory>

#include "trust/FirmwareTrust.h"
#include "update_server/FirmwareRepository.h"

namespace torvik {

// The test vendor key (tests/keys/vendor-public.pem), built in as a vendor's
// key is, by cmake/FirmwareKeys.cmake.
FirmwareTrust TestFirmwareTrust();
// The test root key (tests/keys/root-public.pem), as keys.
FirmwareTrust TestRootKeys();

namespace test {

// The sample repository signed by the test vendor key, and signed by a key
// the tool does not trust. Linux builds sign them in the test process; the
// Windows tests take those the Linux server program signed for them (see
// scripts/reference-server.sh).
struct SignedSamples {
    std::shared_ptr<const FirmwareRepository> vendor;
    std::shared_ptr<const FirmwareRepository> stranger;
};
const SignedSamples& LoadSignedSamples();

// The sample signed by the test vendor key, with a release-key list of the
// test root key that lists that key, then revokes it, or lists it for one day.
// Only the Windows tests take these from scripts/reference-server.sh; the
// Linux tests make theirs in process (posix/ReleaseKeyUpdateTest.cpp).
struct KeyListedSamples {
    std::shared_ptr<const FirmwareRepository> listed;
    std::shared_ptr<const FirmwareRepository> revoked;
    std::shared_ptr<const FirmwareRepository> shortLived;
};
const KeyListedSamples& LoadKeyListedSamples();

}  // namespace test
}  // namespace torvik
