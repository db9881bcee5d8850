/*
 * Compares two serials without regard to case, tracing each pair of characters first and deciding
 * only afterwards, so the trace is complete even when the first characters differ.
 */
#include "transport/HidDevice.h"
#include "transport/DebugLog.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The cast is needed because toupper is undefined for a negative char other than EOF.
int Upper(char c) {
    return std::toupper(static_cast<unsigned char>(c));
}

}  // namespace

int HidDevice::strcmp_NoCast(const char* str1, const char* str2) {
    const std::size_t n1 = str1 != nullptr ? std::strlen(str1) : 0;
    const std::size_t n2 = str2 != nullptr ? std::strlen(str2) : 0;
    ConsoleTrace("HidDevice::strcmp_NoCast: strlen(p_str1)=%d; strlen(p_str2)=%d\n",
                 static_cast<int>(n1), static_cast<int>(n2));
    // Only the common length counts: "AB12" against "ab12cd" gives n = 4 and a match.
    const std::size_t n = n1 < n2 ? n1 : n2;
    for (std::size_t i = 0; i < n; ++i) {
        ConsoleTrace(
            "HidDevice::strcmp_NoCast: i=%d, toupper(p_str1[i])=%c; toupper(p_str1[i])=%c \n",
            static_cast<int>(i), Upper(str1[i]), Upper(str2[i]));
    }
    std::fflush(stdout);
    // An empty serial would otherwise equal every serial and hand one drive's
    // letters to another.
    if (n == 0) return 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (Upper(str1[i]) != Upper(str2[i])) return 1;
    }
    return 0;
}
