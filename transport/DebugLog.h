// The always-on debug log: standard output and the debugger channel, no file.
#pragma once

// Formats printf-style into at most 255 characters (longer text is cut), writes
// them to standard output, flushed at once, and to the debugger output as
// UTF-16. No line end is added: format strings carry their own.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where DebugLog's text goes besides the debugger channel. The program keeps
// standard output; a command-line tool whose standard output is its answer moves
// the log to standard error or drops it.
enum class DebugLogEcho { kStandardOutput, kStandardError, kNone };
void SetDebugLogEcho(DebugLogEcho echo);

// The console-only trace lines of the USB scan and the letter mapping: printf-style,
// uncut, to where SetDebugLogEcho sends the log (never to the debugger channel).
void ConsoleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
