#include "tools/sva/Terminal.h"

#include <termios.h>
#include <unistd.h>

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool SetStdinEcho(bool on) {
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    if (on) {
        mode.c_lflag |= ECHO;
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    return tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
}
