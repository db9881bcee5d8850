// The program's entry.
#include <cstdio>

#include "app/Startup.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
    platform::OpenClosedStandardStreams();
    // Otherwise a machine that cannot be used would only show as no drive.
    if (auto problem = platform::BackendProblem()) {
        std::fprintf(stderr, "strongbox: %s\n", problem->c_str());
    }
    return StrongboxMain(argc, argv);
}
