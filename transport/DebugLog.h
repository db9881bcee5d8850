// The always-on debug log: standard output and the debugger channel, no file.
#pragma once

// Formats printf-style into at most 255 characters (longer text is cut), writes
// them to standard output, flushed at once, and to the debugger output as
// UTF-16. No line end is added: format strings carry their own.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
