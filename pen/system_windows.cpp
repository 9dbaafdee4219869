// Standard input, the console and Ctrl-C on Windows: Ctrl-C, Ctrl-Break and
// closing the console window are noted by a console control handler, which
// holds a closing console until the pen is lifted.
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

bool readStandardInput(std::string& text) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
}

void watchForInterrupt() { SetConsoleCtrlHandler(noteInterrupt, TRUE); }

bool interruptRequested() { return interruptSeen; }

}  // namespace quillo::pen
