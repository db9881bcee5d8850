/*
 * Formats each message into a fixed stack buffer and passes it to one sink shared by the whole
 * program.
 */
#include "UiLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

void StandardOutput(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

std::atomic<UiLogSink> g_sink{&StandardOutput};

}  // namespace

void SetUiLogSink(UiLogSink sink) {
    // Never stores null, so UiLog calls it unchecked.
    g_sink.store(sink ? sink : &StandardOutput);
}

void UiLog(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_sink.load()(text);
}
