/*
 * Writes, reads and checks the binding record laid out in the header. Encodable checks what
 * AppendVersionBinding needs, since that writes the name and each hardware version with a one-byte
 * length and the count as one byte. ReadVersionBinding applies the channel, count and distinctness
 * limits when reading and fails the shared cursor on any breach.
 */
#include "wire/update/VersionBinding.h"

#include <algorithm>

namespace torvik {
namespace {

// Empty texts are refused, and the 255-byte limit lets the length fit in one byte.
bool ShortTextOk(std::string_view text) { return !text.empty() && text.size() <= kMaxShortTextBytes; }

// Compares each text with the ones after it; with the 32-entry limit that is at most 32 × 31 / 2 =
// 496 comparisons.
bool Distinct(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (std::find(texts.begin() + static_cast<std::ptrdiff_t>(i) + 1, texts.end(), texts[i]) != texts.end())
            return false;
    return true;
}

}  // namespace

bool VersionBinding::Fits(std::string_view hardware) const {
    return std::find(hardwareVersions.begin(), hardwareVersions.end(), hardware) != hardwareVersions.end();
}

bool Encodable(const VersionBinding& binding) {
    return ShortTextOk(binding.name) && !binding.hardwareVersions.empty() &&
           binding.hardwareVersions.size() <= kMaxHardwareVersions &&
           std::all_of(binding.hardwareVersions.begin(), binding.hardwareVersions.end(),
                       [](const std::string& text) { return ShortTextOk(text); }) &&
           Distinct(binding.hardwareVersions);
}

// No check is made here; the hardware count is written as a single byte.
void AppendVersionBinding(std::vector<std::uint8_t>& out, const VersionBinding& binding) {
    AppendShortText(out, binding.name);
    out.push_back(static_cast<std::uint8_t>(binding.channel));
    AppendUnsigned(out, binding.securityVersion, 4);
    out.push_back(static_cast<std::uint8_t>(binding.hardwareVersions.size()));
    for (const std::string& hardware : binding.hardwareVersions) AppendShortText(out, hardware);
}

bool ReadVersionBinding(CByteCursor& cursor, VersionBinding& out) {
    VersionBinding binding;
    cursor.ShortText(binding.name);
    const std::uint8_t channel = cursor.U8();
    binding.securityVersion = cursor.U32();
    const std::uint8_t count = cursor.U8();
    // The cursor's state also covers a short read of the name or fixed fields; the count is
    // checked before the resize below, so a bad count never allocates.
    if (!cursor.Ok() || channel > 1 || count == 0 || count > kMaxHardwareVersions) {
        cursor.Fail();
        return false;
    }
    binding.channel = static_cast<ReleaseChannel>(channel);
    binding.hardwareVersions.resize(count);
    for (std::string& hardware : binding.hardwareVersions) cursor.ShortText(hardware);
    if (!cursor.Ok() || !Distinct(binding.hardwareVersions)) {
        cursor.Fail();
        return false;
    }
    // Out is assigned only on success and is left untouched on every failure.
    out = std::move(binding);
    return true;
}

}  // namespace torvik
