// Formats one volume with NTFS through this machine's backend, as the
// program's settings window has it done after dividing a drive. The kernel test
// bed runs it in its guest, where the Linux backend makes the file system
// through udisks2:
//
//   format_volume LETTER LABEL
//
// Prints what the format gave back; exits 0 only when it ran and ended 0.
#include <cstdio>
#include <string>

#include "platform/Platform.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]).size() != 1) {
        std::fprintf(stderr, "usage: format_volume LETTER LABEL\n");
        return 2;
    }
    const char letter = argv[1][0];
    const platform::ToolRun run = platform::Get().desktop().FormatNtfs(letter, argv[2]);
    std::printf("NTFS format of %c: labelled %s: error %u, exit code %u\n", letter, argv[2],
                run.error, run.exitCode);
    return run.error == 0 && run.exitCode == 0 ? 0 : 1;
}
