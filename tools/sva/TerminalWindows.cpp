#include <windows.h>

#include "tools/sva/Terminal.h"

namespace {

// The console's mode before the echo went off: Ctrl+C or closing the console
// while a password is typed must not leave the console without echo.
DWORD savedMode = 0;
volatile LONG echoOff = 0;

BOOL WINAPI RestoreAndEnd(DWORD) {
    if (echoOff) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode);
    return FALSE;  // the default handler ends the program as it would have
}

}  // namespace

bool StdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool SetStdinEcho(bool on) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) return false;
    if (on) {
        mode |= ENABLE_ECHO_INPUT;
    } else {
        if (!echoOff) {
            savedMode = mode;
            SetConsoleCtrlHandler(RestoreAndEnd, TRUE);
            echoOff = 1;
        }
        mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    }
    const bool done = SetConsoleMode(in, mode) != 0;
    if (on && echoOff) {
        echoOff = 0;
        SetConsoleCtrlHandler(RestoreAndEnd, FALSE);
    }
    return done;
}
