// What sva adds on a Linux host: drives named by device node, mount point, path
// or serial; the units with their nodes; the letter map; and why a drive that
// is there cannot be reached. On the simulated machine only letters exist.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// "E", "E:", and on a Linux host also /dev/sdb, /dev/sdb1, /dev/sg2, a mount
// point or any path on the drive, or "serial:S[/LUN]"; 0 when it names no drive.
char LetterOfTarget(const std::string& text);

// The units of our drives present now: letter, serial, LUN, disk node, sg node,
// mount point. Empty on the simulated machine.
nlohmann::json HostUnits();

// Tells on standard error which unit nodes this process cannot open, and what
// grants access. Nothing when every node opens (or not on a Linux host).
void ExplainAccess();

// `sva letters` and `sva letters forget SERIAL`.
int CmdLetters(bool json);
int CmdLettersForget(const std::string& serial);
