#include "tools/sva/Terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <cstddef>

namespace {

// The terminal's mode before the echo went off, and the signal actions it
// replaced: a signal that ends the program while a password is typed must not
// leave the user's terminal without echo.
termios savedMode{};
volatile sig_atomic_t echoOff = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction savedActions[sizeof kEndingSignals / sizeof kEndingSignals[0]];

extern "C" void RestoreAndEnd(int signal) {
    if (echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    // Ends the program as the signal would have (its exit status tells the caller).
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void CatchEndingSignals(bool on) {
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
        if (on) {
            sigaction(kEndingSignals[i], nullptr, &savedActions[i]);
            if (savedActions[i].sa_handler == SIG_IGN) continue;  // it would not end us
            struct sigaction action {};
            action.sa_handler = RestoreAndEnd;
            sigemptyset(&action.sa_mask);
            sigaction(kEndingSignals[i], &action, nullptr);
        } else {
            sigaction(kEndingSignals[i], &savedActions[i], nullptr);
        }
    }
}

}  // namespace

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool SetStdinEcho(bool on) {
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    if (on) {
        mode.c_lflag |= ECHO;
    } else {
        if (!echoOff) {
            savedMode = mode;
            CatchEndingSignals(true);
            echoOff = 1;
        }
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    const bool done = tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
    if (on && echoOff) {
        echoOff = 0;
        CatchEndingSignals(false);
    }
    return done;
}
