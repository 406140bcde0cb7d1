#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstddef>
#include <iostream>
#include <streambuf>

#include "platform/Console.h"

// Newer than the headers of the Windows 7 target; older consoles ignore it.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace torvik {
namespace {

std::string Utf8(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

// A standard stream on a console, written with WriteFile: the console
// decodes the bytes in its output code page (UTF-8 once prepared). The C
// runtime's own console writes may read them in the ANSI code page instead.
// Flushed in whole UTF-8 characters, so none is split between two writes.
// Restores the stream's own buffer when it goes.
class CConsoleStream final : public std::streambuf {
public:
    CConsoleStream(std::ostream& stream, HANDLE console)
        : stream_(stream), console_(console), original_(stream.rdbuf(this)) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    ~CConsoleStream() override {
        sync();
        stream_.rdbuf(original_);
    }
    CConsoleStream(const CConsoleStream&) = delete;
    CConsoleStream& operator=(const CConsoleStream&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (!Write(Complete())) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Write(static_cast<std::size_t>(pptr() - pbase())) ? 0 : -1; }

private:
    // How many of the buffered bytes end in a whole character.
    std::size_t Complete() const {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        std::size_t lead = size;
        while (lead > 0 && size - lead < 4 && (static_cast<unsigned char>(buffer_[lead - 1]) & 0xC0u) == 0x80u) --lead;
        if (lead == 0) return size;
        const auto first = static_cast<unsigned char>(buffer_[lead - 1]);
        const std::size_t length = first >= 0xF0u ? 4 : first >= 0xE0u ? 3 : first >= 0xC0u ? 2 : 1;
        return size - (lead - 1) >= length ? size : lead - 1;
    }
    // Writes the first `count` buffered bytes and keeps the rest.
    bool Write(std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            DWORD written = 0;
            if (!::WriteFile(console_, buffer_ + done, static_cast<DWORD>(count - done), &written, nullptr) ||
                written == 0) {
                return false;
            }
            done += written;
        }
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        std::char_traits<char>::move(buffer_, buffer_ + count, size - count);
        setp(buffer_, buffer_ + sizeof buffer_);
        pbump(static_cast<int>(size - count));
        return true;
    }

    std::ostream& stream_;
    const HANDLE console_;
    std::streambuf* const original_;
    char buffer_[4096];
};

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void PrepareConsoleOutput() {
    ::SetConsoleOutputCP(CP_UTF8);
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = ::GetStdHandle(stream);
        DWORD mode = 0;
        if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) continue;
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        // Made after the standard streams, so gone (and flushed) before them.
        if (stream == STD_OUTPUT_HANDLE) {
            static CConsoleStream output(std::cout, handle);
        } else {
            static CConsoleStream error(std::cerr, handle);
        }
    }
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void KeepWireTextsReadableInCLocale() {}

}  // namespace torvik
