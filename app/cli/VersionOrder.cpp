/*
 * Decides whether a wanted version is newer than, the same as or older than the installed one.
 * Both texts are trimmed first. When the server's newest-first list holds both, their places in it
 * decide; otherwise NaturalCompare reads digit runs as numbers and everything else character by
 * character.
 */
#include "app/cli/VersionOrder.h"

#include <algorithm>

namespace torvik::cli {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string Trimmed(const std::u16string& text) {
    // Space, tab and NUL count as blanks, and they are removed from the two ends only.
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\0'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Negative, zero or positive as `a` comes before, with or after `b`, runs of
// digits compared by their value.
int NaturalCompare(const std::u16string& a, const std::u16string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            while (i < a.size() && a[i] == u'0') ++i;
            while (j < b.size() && b[j] == u'0') ++j;
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            const int digits = a.compare(i, ei - i, b, j, ej - j);
            if (digits != 0) return digits;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // When one text runs out first it is a prefix of the other and comes before it, so "V3" comes
    // before "V3.1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

VersionStep StepBetween(const std::u16string& installed, const std::u16string& wanted,
                        const std::vector<std::u16string>& newestFirst) {
    const std::u16string have = Trimmed(installed);
    const std::u16string want = Trimmed(wanted);
    if (have == want) return VersionStep::Same;
    const auto haveAt = std::find(newestFirst.begin(), newestFirst.end(), have);
    const auto wantAt = std::find(newestFirst.begin(), newestFirst.end(), want);
    int order = 0;  // negative: the wanted one is older
    if (haveAt != newestFirst.end() && wantAt != newestFirst.end()) {
        // An earlier place in the list is newer, so a wanted version found ahead of the installed
        // one is a step up. The places cannot be equal, because the two texts differ.
        order = wantAt < haveAt ? 1 : -1;
    } else {
        order = NaturalCompare(want, have);
    }
    // Texts differing only in leading zeros, such as "V3.01" and "V3.1", compare as 0 and count as
    // the same version.
    if (order == 0) return VersionStep::Same;
    return order > 0 ? VersionStep::Newer : VersionStep::Older;
}

}  // namespace torvik::cli
