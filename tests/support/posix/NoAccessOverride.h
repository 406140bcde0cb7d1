#pragma once
// While alive, the calling thread is refused what file modes refuse, even when
// the tests run as root: its effective capabilities lose the overrides of file
// permissions and of exclusive ttys. Other threads keep theirs.
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace torvik::test {

class CNoAccessOverride {
public:
    CNoAccessOverride() {
#if defined(__linux__)
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;  // this thread
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SYS_ADMIN}) {
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        }
        changed_ = ::syscall(SYS_capset, &header_, reduced) == 0;
#endif
    }
    ~CNoAccessOverride() {
#if defined(__linux__)
        if (changed_) ::syscall(SYS_capset, &header_, saved_);
#endif
    }
    CNoAccessOverride(const CNoAccessOverride&) = delete;
    CNoAccessOverride& operator=(const CNoAccessOverride&) = delete;

private:
#if defined(__linux__)
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
#endif
};

}  // namespace torvik::test
