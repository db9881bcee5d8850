// Storage interface paths and parent device IDs as the system lists them,
// split into serial and LUN and matched to the mounted letters.
#include <string>

#include "Check.h"
#include "FuzzPlatform.h"
#include "transport/DriveLetterMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::string path = in.Text();
    char serial[128];
    std::memset(serial, 'x', sizeof serial);
    std::uint8_t lun = 0;
    // The path as the caller hands it: a buffer that need not end in a zero.
    if (SplitInterfacePath(path.data(), path.size(), serial, sizeof serial, &lun) == 0) {
        FUZZ_CHECK_TEXT(serial);
    }
    char small[4];
    if (SplitInterfacePath(path.data(), path.size(), small, sizeof small, &lun) == 0) {
        FUZZ_CHECK_TEXT(small);
    }

    FuzzPlatform& os = FuzzPlatform::For(in);
    os.letters = in.Le32();
    DriveLetterRequest request;
    request.vid = in.Le16();
    request.pid = in.Le16();
    const std::string wanted = in.Text(127);
    std::memcpy(request.serial, wanted.data(), wanted.size());
    FUZZ_CHECK(getSN_LUN_from_PartitionPath(&request) == 0);
    FUZZ_CHECK(request.count <= kLunSlots);
    FUZZ_CHECK(os.OpenHandles() == 0);
    os.letters = 1u << ('E' - 'A') | 1u << ('F' - 'A');
    return 0;
}
