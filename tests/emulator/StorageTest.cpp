// The sparse image behind a drive.
#include <gtest/gtest.h>

#include <random>

#include "DriveFixture.h"

namespace emu::test {
namespace {

TEST(StorageTest, A64GiBDriveCostsOnlyWhatWasWritten) {
    // The product is 134217728 sectors, which at 512 bytes each is 64 GiB.
    DriveConfig config = Config(7, std::uint64_t{64} * 1024 * 1024 * 2);
    TestDrive t{config};
    EXPECT_EQ(t.storage->Sectors(), config.capacitySectors);
    EXPECT_LT(t.storage->AllocatedBytes(), 64u * 1024);

    std::vector<std::uint8_t> data(64 * 512, 0xAB);
    // Mode 7 has the secure partition at slot 0 and the public one at slot 1. Writing the last 64
    // secure sectors puts data at the far end of the image, where a file that is not sparse would
    // have to grow to full size.
    const auto last = static_cast<std::uint32_t>(t.drive->PartitionSectors("secure") - 64);
    ASSERT_EQ(t.Write(0, last, data).status, 0);
    ASSERT_EQ(t.Write(1, 0, data).status, 0);
    EXPECT_LT(t.storage->AllocatedBytes(), 1024u * 1024);

    std::vector<std::uint8_t> back(data.size());
    // Reads by absolute image sector, past the drive's own mapping of partitions.
    ASSERT_TRUE(t.storage->Read(config.capacitySectors - 64, 64, back.data()));
    EXPECT_EQ(back, data) << "the secure partition ends where the image does";

    // Erasing the whole secure side costs no time and gives the space back.
    t.WriteBlock("", "pw", "");
    EXPECT_EQ(t.Erase()[1], kResultOk);
    ASSERT_TRUE(t.storage->Read(config.capacitySectors - 64, 64, back.data()));
    EXPECT_EQ(back, std::vector<std::uint8_t>(back.size(), 0));
}

TEST(StorageTest, RangesOutsideTheImageAreRefused) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("emu-storage-" + std::to_string(std::random_device{}()) + ".bin");
    {
        Storage storage(path, 100);
        ASSERT_TRUE(storage.ok());
        std::vector<std::uint8_t> buffer(2 * 512, 1);
        // Valid sectors are 0 to 99. A range of two from 98 ends exactly at 100, while one from 99
        // would end at 101.
        EXPECT_TRUE(storage.Write(98, 2, buffer.data()));
        EXPECT_FALSE(storage.Write(99, 2, buffer.data()));
        // The largest start plus 2 wraps round to 1, so a check on the plain sum would let this
        // through.
        EXPECT_FALSE(storage.Read(~std::uint64_t{0}, 2, buffer.data()));
        EXPECT_FALSE(storage.Zero(50, 51));
        EXPECT_TRUE(storage.Zero(98, 2));
        ASSERT_TRUE(storage.Read(98, 2, buffer.data()));
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(2 * 512, 0));
    }
    // The size is read after the storage has gone out of scope; the refused writes must not have
    // lengthened the file.
    EXPECT_EQ(std::filesystem::file_size(path), 100u * 512);
    std::filesystem::remove(path);

    Storage nowhere(path.parent_path() / "no-such-dir" / "x.bin", 10);
    EXPECT_FALSE(nowhere.ok());
    std::uint8_t sector[512];
    EXPECT_FALSE(nowhere.Read(0, 1, sector));
}

}  // namespace
}  // namespace emu::test
