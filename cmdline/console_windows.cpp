// The console on Windows: text goes to a console as UTF-16 through
// WriteConsoleW, to a file or a pipe as the UTF-8 bytes; the command line
// arrives as UTF-16.
#include <windows.h>

#include "cmdline/console.h"
#include "cmdline/utf16.h"

namespace cmdline {
namespace {

// Must run right after the failing call, since a later API call may replace the thread's error.
// Code 0 would read as success in the returned error_code, so it becomes ERROR_WRITE_FAULT.
std::error_code lastError() {
    const DWORD error = GetLastError();
    return {static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT), std::system_category()};
}

std::error_code writeTo(DWORD which, std::string_view utf8) {
    // Empty text succeeds before the handle is looked up, so having nothing to say is no error
    // even without a standard stream.
    if (utf8.empty()) return {};
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return {ERROR_INVALID_HANDLE, std::system_category()};
    }
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so its result picks between UTF-16 and raw
    // bytes.
    if (GetConsoleMode(handle, &mode)) {
        const std::u16string wide = utf8ToUtf16(utf8);
        DWORD written = 0;
        if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()),
                           static_cast<DWORD>(wide.size()), &written, nullptr)) {
            return lastError();
        }
        return {};
    }
    // WriteFile may take only part of the bytes, so the loop resumes at the first unwritten one.
    for (std::size_t done = 0; done < utf8.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written,
                       nullptr)) {
            return lastError();
        }
        // A successful write of zero bytes would otherwise repeat this loop forever.
        if (written == 0) return {ERROR_WRITE_FAULT, std::system_category()};
        done += written;
    }
    return {};
}

}  // namespace

std::error_code writeOut(std::string_view utf8) { return writeTo(STD_OUTPUT_HANDLE, utf8); }
std::error_code writeError(std::string_view utf8) { return writeTo(STD_ERROR_HANDLE, utf8); }

std::vector<std::string> utf8Arguments(int argc, const wchar_t* const* argv) {
    // The loop below casts unit by unit, which keeps the UTF-16 intact only while both types have
    // the same size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::u16string wide;
        for (const wchar_t* c = argv[i]; *c != L'\0'; ++c) wide += static_cast<char16_t>(*c);
        args.push_back(utf16ToUtf8(wide));
    }
    return args;
}

}  // namespace cmdline
