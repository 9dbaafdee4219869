// Standard input, the console and its control events on Windows: Ctrl-C,
// Ctrl-Break, closing the console, logoff and shutdown are noted by a
// console control handler, which holds the process for the last three until
// the run has lifted the pen and ended it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <iostream>
#include <iterator>

#include "system/system.h"

namespace quillo::pen {
namespace {

constexpr DWORD noEvent = 0xFFFF'FFFF;

// The first event that asked the run to end; later ones change nothing.
std::atomic<DWORD> interruptEvent{noEvent};

// Each event as the signal a POSIX system would send for it: Ctrl-C is
// SIGINT, Ctrl-Break the C library's SIGBREAK (21), a closed console a
// hang-up, logoff and shutdown SIGTERM.
constexpr struct {
    const char* name;
    DWORD event;
    int status;
} consoleEvents[] = {{"CTRL_C_EVENT", CTRL_C_EVENT, 130},
                     {"CTRL_BREAK_EVENT", CTRL_BREAK_EVENT, 149},
                     {"CTRL_CLOSE_EVENT", CTRL_CLOSE_EVENT, 129},
                     {"CTRL_LOGOFF_EVENT", CTRL_LOGOFF_EVENT, 143},
                     {"CTRL_SHUTDOWN_EVENT", CTRL_SHUTDOWN_EVENT, 143}};

BOOL WINAPI noteInterrupt(DWORD event) {
    DWORD none = noEvent;
    interruptEvent.compare_exchange_strong(none, event);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this returns. Hold it
        // while the run lifts the pen, releases the device and ends the
        // process with its own status (or until the system's own time
        // limit for a closing program runs out).
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

std::istream* standardInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return nullptr;
    // Bytes as they come: a UTF-16 recording holds bytes that text mode
    // would change.
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) return nullptr;
    return &std::cin;
}

// A job's memory limit leaves threads their own heaps; nothing to avoid.
bool standardOutputClosed() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output == nullptr || output == INVALID_HANDLE_VALUE;
}

bool memoryIsLimited() { return false; }

void watchForInterrupt() { SetConsoleCtrlHandler(noteInterrupt, TRUE); }

bool interruptRequested() { return interruptEvent != noEvent; }

Interruption interruption() {
    const DWORD event = interruptEvent;
    for (const auto& known : consoleEvents) {
        if (known.event == event) return {known.name, known.status};
    }
    return {"CTRL_C_EVENT", 130};
}

// A program of the user's desktop may not open the secure desktop, so a
// refused open means that it has the input; an input desktop that opens is
// the secure one when it is not the user's "Default".
bool inputOnSecureDesktop() {
    HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
    if (desktop == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    wchar_t name[64] = {};
    DWORD needed = 0;
    const bool other = GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, &needed) &&
                       lstrcmpiW(name, L"Default") != 0;
    CloseDesktop(desktop);
    return other;
}

}  // namespace quillo::pen
