// Standard input, the console and Ctrl-C on Windows: Ctrl-C, Ctrl-Break and
// closing the console window are noted by a console control handler, which
// holds a closing console until the pen is lifted.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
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

}  // namespace

bool errorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::istream* standardInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return nullptr;
    // Bytes as they come: a UTF-16 recording holds bytes that text mode
    // would change.
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) return nullptr;
    return &std::cin;
}

void watchForInterrupt() { SetConsoleCtrlHandler(noteInterrupt, TRUE); }

bool interruptRequested() { return interruptSeen; }

}  // namespace quillo::pen
