// The testbed itself: a bare SG_IO on a unit's node reaches the emulated drive
// of the simulated machine and comes back as the sg driver returns it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "MachineBedTest.h"

namespace {

using namespace umockdev_harness;

struct SgResult {
    int rc = -1;
    int error = 0;
    sg_io_hdr_t hdr{};
    std::uint8_t sense[32] = {};
};

SgResult SgIo(const std::string& node, const std::uint8_t* cdb, int cdbLen, int direction,
              std::uint8_t* data, unsigned length) {
    SgResult r;
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    r.hdr.interface_id = 'S';
    r.hdr.cmd_len = static_cast<unsigned char>(cdbLen);
    r.hdr.cmdp = const_cast<std::uint8_t*>(cdb);
    r.hdr.dxfer_direction = direction;
    r.hdr.dxferp = data;
    r.hdr.dxfer_len = length;
    r.hdr.sbp = r.sense;
    r.hdr.mx_sb_len = 24;
    r.hdr.timeout = 5000;
    r.rc = ::ioctl(fd, SG_IO, &r.hdr);
    r.error = r.rc < 0 ? errno : 0;
    ::close(fd);
    return r;
}

class HarnessTest : public MachineBedTest {
protected:
    void SetUp() override {
        MachineBedTest::SetUp();
        Plug("BED0007", 7);
    }
};

TEST_F(HarnessTest, SgIoReachesTheMachinesDrive) {
    const auto drive = bed_.Drive("BED0007");
    ASSERT_TRUE(drive);
    ASSERT_EQ(drive->units.size(), 2u);
    const std::string sg = drive->units[1].sgNode;

    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 44, 0};
    std::uint8_t answer[44];
    std::memset(answer, 0xEE, sizeof answer);
    SgResult r = SgIo(sg, inquiry, 6, SG_DXFER_FROM_DEV, answer, sizeof answer);
    ASSERT_EQ(r.rc, 0) << std::strerror(r.error);
    EXPECT_EQ(r.hdr.status, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer + 16), 12), "DISKPMAP1234");
    EXPECT_GE(44 - r.hdr.resid, 36);  // bytes moved

    // An opcode the drive does not know: CHECK CONDITION with ILLEGAL REQUEST sense.
    const std::uint8_t unknown[6] = {0xFF, 0, 0, 0, 0, 0};
    r = SgIo(drive->units[0].sgNode, unknown, 6, SG_DXFER_NONE, nullptr, 0);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.hdr.status, 2);
    EXPECT_GE(r.hdr.sb_len_wr, 14);
    EXPECT_EQ(r.sense[2] & 0x0F, 5);

    // A drive that left the bus: the host adapter reports no connection.
    machine_->SetPlugged("BED0007", false, nullptr);
    r = SgIo(sg, inquiry, 6, SG_DXFER_FROM_DEV, answer, sizeof answer);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.hdr.host_status, 0x01);
    EXPECT_TRUE(r.hdr.info & SG_INFO_CHECK);
}

TEST_F(HarnessTest, InjectedFailuresReplaceTheNextCommandOnly) {
    const std::string sg = bed_.Drive("BED0007")->units[1].sgNode;
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    std::uint8_t answer[36];
    bed_.FailNextSgIo(sg, {ENODEV, 0, 0, 0, {}});
    EXPECT_EQ(SgIo(sg, inquiry, 6, SG_DXFER_FROM_DEV, answer, 36).error, ENODEV);
    EXPECT_EQ(SgIo(sg, inquiry, 6, SG_DXFER_FROM_DEV, answer, 36).rc, 0);
    EXPECT_EQ(bed_.SgIoCount(), 2u);
}

}  // namespace
