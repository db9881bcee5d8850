// Finding our drives' units and their nodes in sysfs.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <cstring>

#include "UmockdevTestbed.h"
#include "platform/linux/Topology.h"

namespace {

using namespace umockdev_harness;
using platform::linux::Topology;
using platform::linux::Unit;

// A drive that answers INQUIRY like ours: disk units, the CD-ROM one in LUN 2.
emu::CommandResult InquiryAnswer(int lun, std::uint8_t* data, std::uint32_t length) {
    // 24 characters for bytes 8 to 31 of the answer: 8 of vendor, then 16 of product. The padding
    // counts, since `memcpy` takes all 24; the model read back has lost it.
    static const char kId[] = "StrongbxDISKPMAP1234    ";
    std::uint8_t answer[36] = {};
    // Device type 5 is a CD-ROM, 0 a disk. The 0x80 in the next byte marks the medium as
    // removable, which the test reads back as `removable`.
    answer[0] = lun == 2 ? 5 : 0;
    answer[1] = 0x80;
    std::memcpy(answer + 8, kId, 24);
    std::memcpy(data, answer, std::min<std::uint32_t>(length, sizeof answer));
    emu::CommandResult result;
    // The same minimum as for the copy: a caller asking for fewer than 36 bytes gets just those
    // and is told so.
    result.transferred = std::min<std::uint32_t>(length, sizeof answer);
    return result;
}

class TopologyTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed_.SetCommandHandler([](const std::string&, int lun, const std::uint8_t cdb[12], int,
                                  std::uint8_t* data, std::uint32_t length,
                                  emu::CommandResult* result) -> std::uint32_t {
            // INQUIRY is the one command answered; the rest fail, so these tests cannot lean on
            // anything else a drive might say.
            if (cdb[0] != 0x12) return 31;
            *result = InquiryAnswer(lun, data, length);
            return 0;
        });
    }
    Testbed bed_;
};

TEST_F(TopologyTest, UnitsOfOurDrivesWithTheirNodesAndUsbIdentity) {
    // Added before TOPO0001 on purpose: a list in the order of plugging would fail the order
    // checks below.
    const AddedDrive two = bed_.AddDrive(MakeSpec("TOPO0002", {0, 1}));
    DriveSpec spec = MakeSpec("TOPO0001", {0, 1, 2});
    spec.units[1].partitions = 2;
    const AddedDrive one = bed_.AddDrive(spec);
    bed_.AddForeignStick("STICK01", "USB Flash Disk");

    const auto units = Topology().Units();
    // Three units of TOPO0001 and two of TOPO0002.
    ASSERT_EQ(units.size(), 5u);  // the foreign stick is not listed
    // Ordered by serial, then LUN.
    EXPECT_EQ(units[0].Key(), "TOPO0001/0");
    EXPECT_EQ(units[1].Key(), "TOPO0001/1");
    EXPECT_EQ(units[2].Key(), "TOPO0001/2");
    EXPECT_EQ(units[3].Key(), "TOPO0002/0");

    const Unit& disk = units[1];
    EXPECT_EQ(disk.usb.vendorId, 0x1234);
    EXPECT_EQ(disk.usb.productId, 0x5678);
    EXPECT_EQ(disk.usb.busnum, 1);
    EXPECT_EQ(disk.usb.devnum, one.devnum);
    EXPECT_EQ(disk.usb.usbfsNode, one.usbfsNode);
    EXPECT_EQ(disk.usb.syspath, one.usbSyspath);
    EXPECT_EQ(disk.sgNode, one.units[1].sgNode);
    EXPECT_EQ(disk.diskNode, one.units[1].diskNode);
    EXPECT_EQ(disk.partitions, one.units[1].partitions);
    ASSERT_EQ(disk.partitions.size(), 2u);
    EXPECT_FALSE(disk.cdrom);
    EXPECT_TRUE(disk.removable);
    EXPECT_EQ(disk.model, "DISKPMAP1234");
    // 21 is the Linux major number of the SCSI generic driver.
    EXPECT_EQ(major(disk.sgDevnum), 21u);

    const Unit& cd = units[2];
    EXPECT_TRUE(cd.cdrom);
    // `rfind` with position 0 is a test for the prefix: it gives 0 only when the name starts with
    // /dev/sr.
    EXPECT_EQ(cd.diskNode.rfind("/dev/sr", 0), 0u) << cd.diskNode;
    EXPECT_TRUE(cd.partitions.empty());

    // Device numbers lead back to the unit: a partition, the disk, the sg node.
    EXPECT_EQ(Topology().UnitOfDevice(disk.partitionDevnums[1], true)->Key(), "TOPO0001/1");
    EXPECT_EQ(Topology().UnitOfDevice(units[3].diskDevnum, true)->Key(), "TOPO0002/0");
    EXPECT_EQ(Topology().UnitOfDevice(units[4].sgDevnum, false)->Key(), "TOPO0002/1");
    // Block and character devices are numbered separately, so the flag belongs to the number: the
    // sg number just found as a character device is unknown as a block device.
    EXPECT_FALSE(Topology().UnitOfDevice(units[4].sgDevnum, true));
    EXPECT_EQ(two.units.size(), 2u);
}

TEST_F(TopologyTest, RemovedDriveIsGone) {
    bed_.AddDrive(MakeSpec("TOPOGONE", {0, 1}));
    bed_.AddDrive(MakeSpec("TOPOSTAY", {0}));
    ASSERT_EQ(Topology().Units().size(), 3u);
    bed_.RemoveDrive("TOPOGONE");
    // Each `Topology()` reads the tree as it is now. Of 2 + 1 units only the one of the remaining
    // drive is left.
    const auto units = Topology().Units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].Key(), "TOPOSTAY/0");
}

TEST(AcceptedModelTest, TheListingsProductIdentifications) {
    // The name must fit as a whole: DISKPMAP1234 passes, but DISKPMAP12, two characters shorter,
    // does not, nor does DISK alone. PMAP is accepted by itself and with text after it.
    const std::pair<const char*, bool> cases[] = {
        {"DISKPMAP1234", true}, {"DISKbNAND123", true},
        {"DISKFFAP1234", true}, {"PMAP Flash Disk", true},
        {"PMAP", true},         {"USB Flash Disk", false},
        {"DISK", false},        {"", false},
        {"DISKPMAP12", false},
    };
    for (const auto& [model, accepted] : cases)
        EXPECT_EQ(platform::linux::AcceptedModel(model), accepted) << model;
}

}  // namespace
