// Debug log of the windows. The application routes it into its own debug log; until it
// does, lines go to standard output.
#pragma once

using UiLogSink = void (*)(const char* text);

// Replaces where log lines go; nullptr restores standard output.
void SetUiLogSink(UiLogSink sink);

// printf-style, at most 255 characters (longer text is cut); no line end is added.
void UiLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
