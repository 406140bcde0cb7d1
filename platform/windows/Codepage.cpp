#include "platform/Codepage.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/windows/CodePageText.h"

namespace torvik {
namespace {

// The conversion calls count in int; longer texts are cut at the limit.
int Length(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

// Which flags a code page takes depends on the code page CP_ACP stands for.
unsigned RealCodePage(unsigned codePage) { return codePage == kCodePageAnsi ? ::GetACP() : codePage; }

// The code pages whose conversions take no flags at all: the ISO-2022 ones,
// ISCII, UTF-7 and Symbol.
bool TakesNoFlags(unsigned codePage) {
    return codePage == 42 || (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011) ||
           codePage == 65000;
}

// One MultiByteToWideChar conversion of the whole text with `flags`; false
// when the system refuses it (with MB_ERR_INVALID_CHARS: a byte it cannot
// read; GetLastError says which).
bool DecodeWhole(std::string_view text, unsigned codePage, DWORD flags, std::u16string& wide) {
    const int needed = ::MultiByteToWideChar(codePage, flags, text.data(), Length(text.size()), nullptr, 0);
    if (needed <= 0) return false;
    wide.assign(static_cast<std::size_t>(needed), u'\0');
    const int done = ::MultiByteToWideChar(codePage, flags, text.data(), Length(text.size()),
                                           reinterpret_cast<wchar_t*>(wide.data()), needed);
    wide.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
    return done == needed;
}

// Left to itself the system lets a double-byte lead byte take the next byte
// with it even when that byte cannot follow it, so "\xB9 V1" would lose its
// blank. Here each character is decoded on its own: the shortest run of bytes
// that makes a valid character, or else one byte shown as '?'.
std::u16string DecodeCharByChar(std::string_view text, unsigned codePage) {
    CPINFO info{};
    const std::size_t longest =
        ::GetCPInfo(codePage, &info) && info.MaxCharSize > 0 ? std::min<std::size_t>(info.MaxCharSize, 4) : 4;
    std::u16string wide;
    wide.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t used = 0;
        for (std::size_t n = 1; n <= longest && at + n <= text.size() && used == 0; ++n) {
            wchar_t units[4];
            const int got =
                ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data() + at, static_cast<int>(n), units, 4);
            if (got > 0) {
                wide.append(units, units + got);
                used = n;
            }
        }
        if (used == 0) {
            wide.push_back(u'?');
            used = 1;
        }
        at += used;
    }
    return wide;
}

}  // namespace

std::u16string CodePageToWide(std::string_view text, unsigned givenCodePage) {
    std::u16string wide;
    if (text.empty()) return wide;
    const unsigned codePage = RealCodePage(givenCodePage);
    if (TakesNoFlags(codePage)) {
        DecodeWhole(text, codePage, 0, wide);
        return wide;
    }
    // Most texts are valid: one strict call decodes them.
    if (DecodeWhole(text, codePage, MB_ERR_INVALID_CHARS, wide)) return wide;
    // The few code pages that take no flags keep the system's own replacement.
    if (::GetLastError() == ERROR_INVALID_FLAGS) {
        DecodeWhole(text, codePage, 0, wide);
        return wide;
    }
    return DecodeCharByChar(text, codePage);
}

std::string WideToCodePage(std::u16string_view text, unsigned givenCodePage) {
    if (text.empty()) return {};
    const unsigned codePage = RealCodePage(givenCodePage);
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    const int needed = ::WideCharToMultiByte(codePage, 0, units, Length(text.size()), nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    const int done =
        ::WideCharToMultiByte(codePage, 0, units, Length(text.size()), bytes.data(), needed, nullptr, nullptr);
    bytes.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
    return bytes;
}

std::wstring WidePath(std::string_view utf8) {
    const std::u16string wide = CodePageToWide(utf8, kCodePageUtf8);
    return std::wstring(wide.begin(), wide.end());
}

std::string Utf8Path(std::wstring_view wide) {
    return WideToCodePage(std::u16string(wide.begin(), wide.end()), kCodePageUtf8);
}

std::u16string AnsiToWide(std::string_view text) { return CodePageToWide(text, CurrentWireCodepage().number); }

std::string WideToAnsi(std::u16string_view text) { return WideToCodePage(text, CurrentWireCodepage().number); }

std::optional<std::string> WideToCodePageExactly(std::u16string_view text, unsigned givenCodePage) {
    if (text.empty()) return std::string();
    const unsigned codePage = RealCodePage(givenCodePage);
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    const int length = Length(text.size());
    if (static_cast<std::size_t>(length) != text.size()) return std::nullopt;
    // Most code pages say whether they had to put in their default character
    // (and, without best fit, put it in for every character they lack).
    // UTF-8 and GB18030 take only WC_ERR_INVALID_CHARS, the rest no flags at
    // all; what they made is read back and compared instead.
    const bool reportsDefault = codePage != kCodePageUtf8 && codePage != kCodePageGb18030 && !TakesNoFlags(codePage);
    const DWORD flags = reportsDefault ? WC_NO_BEST_FIT_CHARS : TakesNoFlags(codePage) ? 0 : WC_ERR_INVALID_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = reportsDefault ? &usedDefault : nullptr;
    const int needed = ::WideCharToMultiByte(codePage, flags, units, length, nullptr, 0, nullptr, usedDefaultOut);
    if (needed <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    const int done =
        ::WideCharToMultiByte(codePage, flags, units, length, bytes.data(), needed, nullptr, usedDefaultOut);
    if (done != needed || usedDefault) return std::nullopt;
    if (!reportsDefault) {
        std::u16string back;
        const DWORD backFlags = TakesNoFlags(codePage) ? 0 : MB_ERR_INVALID_CHARS;
        if (!DecodeWhole(bytes, codePage, backFlags, back) || back != text) return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> WideToAnsiExactly(std::u16string_view text) {
    return WideToCodePageExactly(text, CurrentWireCodepage().number);
}

}  // namespace torvik
