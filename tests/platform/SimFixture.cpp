/*
 * Gives each test a simulated machine in its own folder and moves sectors to and from it with
 * 12-byte SCSI commands. Reads and writes by drive letter open the volume, pass through SendOn,
 * which wraps the CDB from ReadWriteCdb in a pass-through request, and close the volume again.
 * MakeFatImage has the host's mkfs.fat build a file system in a scratch file, and WriteImage sends
 * that image down the same write path. The platform object is built on the machine's folder, so
 * the folder is made first and removed last.
 */
#include "tests/platform/SimFixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace simtest {

namespace fs = std::filesystem;

namespace {

// Every pause of the simulated machine takes no time in these tests.
const bool kNoWaiting = [] {
    // Set from a static initializer, so the variable is in the environment before a test's SetUp
    // builds a platform.
    testhost::SetEnv("SVA_SIM_TIMESCALE", "0");
    return true;
}();

}  // namespace

void SimFixture::SetUp() {
    ASSERT_TRUE(kNoWaiting);
    // A fatal assertion only returns from the function it stands in. This wrapper makes SetUp stop
    // too, so no platform is built over a machine that was not made.
    ASSERT_NO_FATAL_FAILURE(MakeMachine("platform"));
    dir_ = MachineDir();
    platform_ = std::make_unique<platform::sim::SimPlatform>(dir_);
}

void SimFixture::TearDown() {
    // The platform goes first so that it does not outlive the folder it was built on.
    platform_.reset();
    RemoveMachine();
}

void SimFixture::AddDrive(const std::string& serial, int mode, std::uint64_t capacity,
                          const std::vector<char>& letters) {
    AttachDrive(DriveOfMode(serial, mode, capacity), letters);
}

void SimFixture::InjectFault(const std::string& serial, const emu::Fault& fault) {
    // Appends, so a drive can carry several faults, kept in the order they were injected.
    Modify(serial, [&fault](emu::DriveState& s) { s.faults.push_back(fault); });
}

std::array<std::uint8_t, 12> ReadWriteCdb(std::uint8_t opcode, std::uint32_t lba,
                                          std::uint16_t count) {
    // Both numbers go out high byte first: lba 0x00012345 becomes 00 01 23 45 in bytes 2 to 5, and
    // a count of 64 becomes 00 40 in bytes 7 and 8. The last two zeros pad the ten-byte command to
    // the CdbLength of 12 that SendOn sets.
    return {opcode,
            0,
            static_cast<std::uint8_t>(lba >> 24),
            static_cast<std::uint8_t>(lba >> 16),
            static_cast<std::uint8_t>(lba >> 8),
            static_cast<std::uint8_t>(lba),
            0,
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count),
            0,
            0,
            0};
}

Transfer SendOn(platform::Platform& p, platform::VolumeHandle h, std::uint8_t opcode,
                std::uint32_t lba, std::uint16_t count, std::uint8_t* data) {
    platform::ScsiPassThroughRequest request;
    auto& s = request.sptd;
    s.Length = sizeof s;
    s.TargetId = 1;
    s.CdbLength = 12;
    s.SenseInfoLength = 24;
    // Any opcode other than 0x2A is sent as a read, so a new writing opcode has to be added here.
    s.DataIn = opcode == 0x2A ? platform::kDataOut : platform::kDataIn;
    // Sectors are 512 bytes here, so 64 of them ask for 32768, and `data` must hold that much. The
    // largest 16-bit count, 65535, still fits in 32 bits.
    s.DataTransferLength = count * 512u;
    s.TimeOutValue = 10;
    s.DataBuffer = data;
    s.SenseInfoOffset = offsetof(platform::ScsiPassThroughRequest, sense);
    const auto cdb = ReadWriteCdb(opcode, lba, count);
    std::memcpy(s.Cdb, cdb.data(), cdb.size());
    Transfer t;
    t.error = p.volumes().ScsiPassThrough(h, request);
    // `s` refers into `request`, so these lines read the status and length as they stand after the
    // call, not the values of an earlier copy.
    t.status = s.ScsiStatus;
    t.moved = s.DataTransferLength;
    std::memcpy(t.sense, request.sense, sizeof t.sense);
    return t;
}

namespace {

Transfer OpenAndSend(platform::Platform& p, char letter, std::uint8_t opcode, std::uint32_t lba,
                     std::uint16_t count, std::uint8_t* data) {
    platform::Volumes& volumes = p.volumes();
    std::uint32_t error = 0;
    const platform::VolumeHandle h = volumes.OpenVolume(
        letter, platform::kAccessRead | platform::kAccessWrite, platform::kAttributeNormal, &error);
    // A failed open leaves status and moved at 0, which looks like a good SCSI status. Callers
    // must therefore look at `error` before they trust `status`.
    if (!h.Valid()) {
        Transfer t;
        t.error = error;
        return t;
    }
    const Transfer t = SendOn(p, h, opcode, lba, count, data);
    volumes.CloseVolume(h);
    return t;
}

}  // namespace

Transfer ReadSectors(platform::Platform& p, char letter, std::uint32_t lba, std::uint16_t count,
                     std::uint8_t* out) {
    return OpenAndSend(p, letter, 0x28, lba, count, out);
}

Transfer WriteSectors(platform::Platform& p, char letter, std::uint32_t lba, std::uint16_t count,
                      const std::uint8_t* in) {
    // The cast only serves the pointer type shared with reads; opcode 0x2A marks the buffer as
    // data going out.
    return OpenAndSend(p, letter, 0x2A, lba, count, const_cast<std::uint8_t*>(in));
}

std::vector<std::uint8_t> MakeFatImage(const fs::path& scratch, std::uint64_t sectors,
                                       const std::string& mkfsArgs, std::uint32_t* clusters) {
    const fs::path file = scratch / "fat.img";
    // Removing the old file keeps an earlier image from showing through. The file is then created
    // empty because resize_file needs an existing one, and the bytes it adds read as zero.
    fs::remove(file);
    { std::ofstream create(file, std::ios::binary); }
    fs::resize_file(file, sectors * 512);
    std::vector<std::string> mkfs{"mkfs.fat"};
    // Splits at white space without regard to quotes, so a single mkfs.fat argument cannot contain
    // a space.
    std::istringstream words(mkfsArgs);
    for (std::string word; words >> word;) mkfs.push_back(word);
    mkfs.push_back(file.string());
    const auto made = testhost::Run(mkfs);
    EXPECT_EQ(made.status, 0) << made.output;
    const auto checked = testhost::Run({"fsck.fat", "-n", "-v", file.string()});
    EXPECT_EQ(checked.status, 0) << checked.output;
    const std::string& out = checked.output;
    const auto at = out.find(" data clusters");
    EXPECT_NE(at, std::string::npos) << out;
    if (at != std::string::npos) {
        // Takes the text from the start of the line up to the match, and stoul skips leading
        // blanks. If the match is on the first line, rfind gives npos and adding 1 wraps to 0, the
        // start of the output.
        const auto start = out.rfind('\n', at) + 1;
        *clusters = static_cast<std::uint32_t>(std::stoul(out.substr(start, at - start)));
    }
    const std::string bytes = testhost::ReadWholeFile(file);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void WriteImage(platform::Platform& p, char letter, std::uint32_t lba,
                const std::vector<std::uint8_t>& image) {
    // 64 sectors, or 32768 bytes, per command. The image must be a whole number of sectors, since
    // the count sent is bytes / 512 rounded down.
    constexpr std::size_t kChunk = 64 * 512;
    for (std::size_t offset = 0; offset < image.size(); offset += kChunk) {
        const std::size_t bytes = std::min(kChunk, image.size() - offset);
        const auto begin = image.begin() + static_cast<std::ptrdiff_t>(offset);
        // Only a chunk that is zero throughout is skipped, and the volume keeps what it held
        // there. One non-zero byte sends the whole chunk.
        if (std::all_of(begin, begin + static_cast<std::ptrdiff_t>(bytes),
                        [](std::uint8_t b) { return b == 0; })) {
            continue;
        }
        const auto t = WriteSectors(p, letter, lba + static_cast<std::uint32_t>(offset / 512),
                                    static_cast<std::uint16_t>(bytes / 512), image.data() + offset);
        ASSERT_EQ(t.error, 0u);
        ASSERT_EQ(t.status, 0) << "sense key " << int(t.sense[2]);
    }
}

}  // namespace simtest
