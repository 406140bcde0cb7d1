#pragma once
#include <utility>

namespace torvik {

// Owns one operating-system handle (a file descriptor, a socket, a Win32
// handle) and closes it exactly once: when it goes out of scope or is reset.
// `Traits` names the handle's type, its "no handle" value and how it is
// closed:
//   struct Traits {
//       using Native = ...;
//       static constexpr Native Invalid() noexcept;
//       static void Close(Native handle) noexcept;
//   };
// Movable, not copyable: there is always one owner.
template <typename Traits>
class CUniqueHandle {
public:
    using Native = typename Traits::Native;

    CUniqueHandle() noexcept = default;
    explicit CUniqueHandle(Native handle) noexcept : handle_(handle) {}
    ~CUniqueHandle() { reset(); }

    CUniqueHandle(CUniqueHandle&& other) noexcept : handle_(other.release()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;

    Native get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != Traits::Invalid(); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the handle up without closing it.
    Native release() noexcept { return std::exchange(handle_, Traits::Invalid()); }

    // Closes the handle held (if any) and holds `handle` instead.
    void reset(Native handle = Traits::Invalid()) noexcept {
        const Native old = std::exchange(handle_, handle);
        if (old != Traits::Invalid()) Traits::Close(old);
    }

private:
    Native handle_ = Traits::Invalid();
};

// Traits for the common case: a pointer-like handle that is null when there
// is none, closed by calling `close` on it.
template <typename Handle, auto close>
struct NullableHandleTraits {
    using Native = Handle;
    static constexpr Native Invalid() noexcept { return nullptr; }
    static void Close(Native handle) noexcept { close(handle); }
};

}  // namespace torvik
