// A volume's first sector as the machine reads it when it mounts the volume:
// a FAT boot sector or a partition table.
#include "Check.h"
#include "platform/sim/FatBootSector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t sector[512] = {};
    std::memcpy(sector, data, size < sizeof sector ? size : sizeof sector);
    if (const auto v = platform::sim::ParseFatBootSector(sector)) {
        FUZZ_CHECK(v->fatBits == 12 || v->fatBits == 16 || v->fatBits == 32);
        FUZZ_CHECK(v->sectorsPerCluster != 0);
        FUZZ_CHECK(static_cast<std::uint64_t>(v->totalClusters) * v->sectorsPerCluster <=
                   v->totalSectors);
    }
    (void)platform::sim::FirstPartitionStart(sector);
    return 0;
}
