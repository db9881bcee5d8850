/*
 * Builds one text line per command and appends it to a file whose path sits in a single
 * process-wide state. The first use of that state reads the environment; a later SetTraceFile
 * replaces what was found there. A mutex guards the path, while an atomic flag lets TraceCommand
 * return without locking or formatting when tracing is off.
 */
#include "transport/CdbTrace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "hostio/HostFile.h"

namespace {

struct TraceState {
    std::mutex mutex;
    std::string path;
    std::atomic<bool> enabled{false};

    TraceState() {
        const char* env = std::getenv("SVA_TRACE");
        if (env != nullptr && *env != 0) {
            path = env;
            enabled = true;
        }
    }
};

TraceState& State() {
    static TraceState state;
    return state;
}

}  // namespace

void SetTraceFile(const std::string& path) {
    TraceState& s = State();
    std::lock_guard lock(s.mutex);
    s.path = path;
    s.enabled = !path.empty();
}

std::string TraceFile() {
    TraceState& s = State();
    std::lock_guard lock(s.mutex);
    return s.path;
}

bool TraceEnabled() {
    return State().enabled.load(std::memory_order_relaxed);
}

void TraceCommand(const std::string& addressing, const std::uint8_t cdb[12], int direction,
                  std::uint32_t length, std::uint32_t timeoutSeconds, int result) {
    if (!TraceEnabled()) return;
    std::string line = addressing + " cdb";
    // Holds exactly a space, two hex digits and the terminator: 0x0A becomes " 0A".
    char hex[4];
    for (int i = 0; i < 12; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", cdb[i]);
        line += hex;
    }
    line += " dir " + std::to_string(direction) + " len " + std::to_string(length) + " timeout " +
            std::to_string(timeoutSeconds) + " result " + std::to_string(result) + "\n";

    // Copied under the lock, since another thread may have cleared the path after the flag was
    // read.
    std::string path = TraceFile();
    if (path.empty()) return;
    // Lines of several threads and processes never interleave nor get lost.
    hostio::AppendLocked(path, line);
}
