/*
 * Turns the workflows' status texts back into a failure number or a stage name by matching them
 * against the same format strings the workflows print with. Each format is split at its first "%d"
 * into a lead and a tail. FailureNumber checks both ends and reads the digits between them.
 * StageOf compares fixed texts whole, and for a numbered format only its lead.
 */
#include "app/cli/StatusReading.h"

#include <array>

#include "workflows/WorkflowTexts.h"

namespace torvik::cli {
namespace {

// The part of a format before its first "%d".
std::u16string_view Lead(std::u16string_view format) { return format.substr(0, format.find(u"%d")); }

// A text shorter than `lead` gives a shorter substring, which then differs, so no length check is
// needed.
bool StartsWith(std::u16string_view text, std::u16string_view lead) { return text.substr(0, lead.size()) == lead; }

}  // namespace

std::optional<int> FailureNumber(std::u16string_view text) {
    // Only these five formats carry a failure number. Each is tried in turn, and the first whose
    // lead and tail match around a digit run gives the result.
    static constexpr std::array kNumbered = {texts::kDeviceNotFoundFormat, texts::kDeviceInfoFailedFormat,
                                             texts::kServerFailedFormat, texts::kUpdateFailedFormat,
                                             texts::kFirmwareRefusedFormat};
    for (std::u16string_view format : kNumbered) {
        const std::u16string_view lead = Lead(format);
        // The tail begins two characters past the lead, skipping the "%d", so each format listed
        // here must contain "%d".
        const std::u16string_view tail = format.substr(lead.size() + 2);
        // The strict <= demands at least one character between lead and tail; a text that is
        // exactly lead plus tail yields no number.
        if (!StartsWith(text, lead) || text.size() <= lead.size() + tail.size()) continue;
        if (text.substr(text.size() - tail.size()) != tail) continue;
        const std::u16string_view digits = text.substr(lead.size(), text.size() - lead.size() - tail.size());
        // Six digits at most keep `number` below 1,000,000, far from int overflow.
        if (digits.size() > 6) continue;
        int number = 0;
        bool allDigits = true;
        for (char16_t c : digits) {
            if (c < u'0' || c > u'9') allDigits = false;
            // The value is accumulated even after a non-digit, and the flag alone decides. For
            // "30": 0*10+3 = 3, then 3*10+0 = 30.
            number = number * 10 + (c - u'0');
        }
        if (allDigits) return number;
    }
    return std::nullopt;
}

// Texts that embed a number (progress, elapsed time) are matched on the lead before their "%d";
// all others must match exactly. The first check that matches wins.
std::string StageOf(std::u16string_view text) {
    if (text == texts::kReadingDeviceInfo || text == texts::kDeviceInfoRead) return "device-info";
    if (text == texts::kFetchingCatalogue) return "catalogue";
    if (text == texts::kPartOneContactingServer || StartsWith(text, Lead(texts::kPartOneProgressFormat)))
        return "part-one";
    if (text == texts::kPartTwoContactingServer || text == texts::kPartTwoReady ||
        StartsWith(text, Lead(texts::kPartTwoProgressFormat)))
        return "part-two";
    if (text == texts::kEnteringBiosMode) return "log";
    if (StartsWith(text, Lead(texts::kUpdateSucceededFormat)) ||
        StartsWith(text, Lead(texts::kUpdateFailedElapsedFormat)) || text == texts::kLogRetrieved ||
        text == texts::kLogFailed)
        return "done";
    return {};
}

}  // namespace torvik::cli
