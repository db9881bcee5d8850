/*
 * Formats printf-style messages and sends them to a C stream chosen by one atomic setting that
 * both log functions read. DebugLog formats into a fixed buffer, echoes it if a stream is
 * selected, then converts it to UTF-16 for the debugger channel. ConsoleTrace prints straight to
 * the stream and does nothing without one.
 */
#include "transport/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Platform.h"

namespace {

// The log's text is 8-bit: UTF-8 where it decodes as such, otherwise taken
// byte by byte as Latin-1, so that no byte of a message is lost on the way to
// the debugger channel.
std::u16string ToUtf16(const char* text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        unsigned char c = *s;
        // The lead byte gives the number of continuation bytes: 0xC3 gives 1, 0xE2 gives 2, 0xF0
        // gives 3. ASCII, 0x80 to 0xC1 and 0xF5 upward give 0 and are passed on as single units.
        int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0xF5) extra = 0;
        char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
        bool ok = extra > 0;
        for (int i = 1; ok && i <= extra; ++i) {
            // The terminator fails this test too, so a sequence cut off at the end of the text is
            // not read past.
            if ((s[i] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i] & 0x3F);
        }
        // Overlong forms, surrogates and values above 0x10FFFF fall back to Latin-1.
        if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(static_cast<char16_t>(c));
            // Only the lead byte is consumed; the bytes after it are tried afresh.
            ++s;
            continue;
        }
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        s += extra + 1;
    }
    return out;
}

std::atomic<DebugLogEcho> g_echo{DebugLogEcho::kStandardOutput};

// The stream the echo goes to, or null when it is switched off.
std::FILE* EchoStream() {
    switch (g_echo.load(std::memory_order_relaxed)) {
        case DebugLogEcho::kStandardOutput:
            return stdout;
        case DebugLogEcho::kStandardError:
            return stderr;
        case DebugLogEcho::kNone:
            break;
    }
    return nullptr;
}

}  // namespace

void SetDebugLogEcho(DebugLogEcho echo) {
    g_echo.store(echo, std::memory_order_relaxed);
}

void DebugLog(const char* format, ...) {
    char text[256] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n < 0) text[0] = 0;
    }
    if (std::FILE* out = EchoStream()) {
        std::fputs(text, out);
        std::fflush(out);
    }
    platform::Get().system().DebugOutput(ToUtf16(text));
}

void ConsoleTrace(const char* format, ...) {
    std::FILE* out = EchoStream();
    if (out == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
}
