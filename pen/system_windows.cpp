// The console and Ctrl-C on Windows: text goes to a console as UTF-16
// through WriteConsoleW, to a file or a pipe as the UTF-8 bytes; Ctrl-C,
// Ctrl-Break and closing the console window are noted by a console control
// handler, which holds a closing console until the pen is lifted.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "system.h"

namespace quillo::pen {
namespace {

std::atomic<bool> interruptSeen{false};

BOOL WINAPI noteInterrupt(DWORD event) {
    interruptSeen = true;
    if (event == CTRL_CLOSE_EVENT) {
        // The process ends when this returns; give the run a moment to lift
        // the pen first.
        Sleep(500);
    }
    return TRUE;
}

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

void writeTo(DWORD which, std::string_view utf8) {
    if (utf8.empty()) return;
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = widen(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    for (std::size_t done = 0; done < utf8.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written,
                       nullptr) ||
            written == 0) {
            return;
        }
        done += written;
    }
}

}  // namespace

void writeOut(std::string_view utf8) { writeTo(STD_OUTPUT_HANDLE, utf8); }
void writeError(std::string_view utf8) { writeTo(STD_ERROR_HANDLE, utf8); }

bool errorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool readStandardInput(std::string& text) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
}

void watchForInterrupt() { SetConsoleCtrlHandler(noteInterrupt, TRUE); }

bool interruptRequested() { return interruptSeen; }

}  // namespace quillo::pen
