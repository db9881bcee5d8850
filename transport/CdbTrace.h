// The command trace: one line per command sent through CDeviceIO, appended to a
// file named by the environment variable SVA_TRACE (read once) or set in-process.
// A line names the addressing, the 12 CDB bytes, the direction, the data length,
// the time-out and the result; data bytes never reach it, so neither do passwords.
#pragma once

#include <cstdint>
#include <string>

// Names the trace file from now on; an empty path switches tracing off. Takes
// precedence over SVA_TRACE.
void SetTraceFile(const std::string& path);

// The trace file in use, empty when tracing is off.
std::string TraceFile();

// Appends one line with a single write; does nothing when tracing is off.
// `addressing` reads "letter E", "handle", "hid <path>", "number N" or "none".
void TraceCommand(const std::string& addressing, const std::uint8_t cdb[12], int direction,
                  std::uint32_t length, std::uint32_t timeoutSeconds, int result);

// True when a trace file is set (cheap; checked before a line is formatted).
bool TraceEnabled();
