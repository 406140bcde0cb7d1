#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// Reads fields front to back out of borrowed bytes, little-endian. Every
// read checks that its bytes are there first; once one fails, the cursor
// stays failed and every later read fails too, so a parser may read a whole
// record and judge Ok() once.
class CByteCursor {
public:
    explicit CByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Ok() const { return ok_; }
    std::size_t Remaining() const { return ok_ ? bytes_.size() - at_ : 0; }
    bool AtEnd() const { return ok_ && at_ == bytes_.size(); }
    std::size_t Offset() const { return at_; }

    std::span<const std::uint8_t> Take(std::size_t count) {
        if (!ok_ || count > bytes_.size() - at_) {
            ok_ = false;
            return {};
        }
        const auto out = bytes_.subspan(at_, count);
        at_ += count;
        return out;
    }
    std::uint64_t Unsigned(std::size_t width) {
        const auto bytes = Take(width);
        std::uint64_t value = 0;
        for (std::size_t i = bytes.size(); i > 0; --i) value = value << 8 | bytes[i - 1];
        return value;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::uint64_t U64() { return Unsigned(8); }
    // A text of 1 to 255 bytes after its length byte; a length of 0 fails.
    bool ShortText(std::string& out) {
        const std::uint8_t length = U8();
        if (ok_ && length == 0) ok_ = false;
        const auto bytes = Take(length);
        if (!ok_) return false;
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    template <std::size_t N, class Array>
    bool Copy(Array& out) {
        const auto bytes = Take(N);
        if (!ok_) return false;
        for (std::size_t i = 0; i < N; ++i) out[i] = bytes[i];
        return true;
    }
    void Fail() { ok_ = false; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The writer's side of the same fields. A text's length byte is its size cut
// to 8 bits: callers keep texts to 1 to 255 bytes.
inline void AppendUnsigned(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void AppendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void AppendShortText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace torvik
