// Drives the udisks2 client from the command line, one step per argument, for
// the integration test against a mock daemon (udisks2_client_test.py):
//   points:DEV  unmount:DEV  mount:DEV  rescan:DISK  format:DEV:TYPE:LABEL
// Prints one line per step: its answer, or "error: <reason>".
#include <cstdio>
#include <string>

#include "platform/linux/VolumeManager.h"

int main(int argc, char** argv) {
    auto volumes = platform::linux::MakeUDisks2VolumeManager();
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const auto colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        std::string rest = colon == std::string::npos ? "" : step.substr(colon + 1);
        std::string error, answer;
        bool ok = true;
        if (verb == "points") {
            for (const auto& p : volumes->MountPoints(rest))
                answer += (answer.empty() ? "" : ",") + p;
            if (answer.empty()) answer = "-";
        } else if (verb == "unmount") {
            ok = volumes->Unmount(rest, &error);
        } else if (verb == "mount") {
            const auto point = volumes->Mount(rest, &error);
            ok = point.has_value();
            if (ok) answer = *point;
        } else if (verb == "rescan") {
            ok = volumes->Rescan(rest, &error);
        } else if (verb == "format") {
            const auto a = rest.find(':'), b = rest.find(':', a + 1);
            ok = volumes->Format(rest.substr(0, a), rest.substr(a + 1, b - a - 1),
                                 rest.substr(b + 1), &error);
        } else {
            error = "unknown step";
            ok = false;
        }
        for (char& c : error) c = c == '\n' ? ' ' : c;  // one line per step
        std::printf("%s\n",
                    ok ? (answer.empty() ? "ok" : answer.c_str()) : ("error: " + error).c_str());
    }
    return 0;
}
