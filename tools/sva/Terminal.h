// The little the command line needs from the terminal: whether standard input
// is one, and switching its echo off while a password is typed.
#pragma once

bool StdinIsTerminal();
// Turns the echo of standard input off (false) or on again (true); false when
// standard input is no terminal.
bool SetStdinEcho(bool on);
