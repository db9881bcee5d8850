// Formats one volume through this machine's backend, with the command line the
// program's settings window gives the system's format tool after dividing a
// drive. The kernel test bed runs it in its guest, where the Linux backend makes
// the file system through udisks2:
//
//   format_volume LETTER FILESYSTEM LABEL
//
// Prints what the tool run gave back; exits 0 only when the tool ran and ended 0.
#include <cstdio>
#include <string>

#include "platform/Platform.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]).size() != 1) {
        std::fprintf(stderr, "usage: format_volume LETTER FILESYSTEM LABEL\n");
        return 2;
    }
    const std::string command = std::string("format ") + argv[1] + ": /v:" + argv[3] +
                                " /X /Q /A:64K /FS:" + argv[2] + " /backup";
    const platform::ToolRun run = platform::Get().RunHiddenAndWait(command);
    std::printf("%s: error %u, exit code %u\n", command.c_str(), run.error, run.exitCode);
    return run.error == 0 && run.exitCode == 0 ? 0 : 1;
}
