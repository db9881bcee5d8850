/*
 * Runs an emulated drive over an image file in a temporary folder and plays the host's side
 * towards it. Both constructors fill the state and then share Open, which builds the storage and
 * the drive from it. The command helpers lay out a command block and any data block, then go
 * through Send to the drive's Execute. The drive works on the test's own state object, so a test
 * can check results there or change it between commands. The free functions decode sense data and
 * pages.
 */
#include "DriveFixture.h"

#include <cstring>
#include <random>

namespace emu::test {

DriveConfig Config(int mode, std::uint64_t capacitySectors, bool newGeneration) {
    DriveConfig config;
    config.serial = "EMU0001";
    config.mode = mode;
    config.capacitySectors = capacitySectors;
    config.newGeneration = newGeneration;
    return config;
}

TestDrive::TestDrive(const DriveConfig& config, double timeScale) : state(MakeDrive(config)) {
    Open(timeScale);
}

TestDrive::TestDrive(const DriveState& initial, double timeScale) : state(initial) {
    Open(timeScale);
}

void TestDrive::Open(double timeScale) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("emu-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    storage = std::make_unique<Storage>(dir_ / "image.bin", DriveLayout(state).Total());
    drive = std::make_unique<EmulatedDrive>(state, *storage, timeScale);
    // A test moves the drive's clock by changing nowMs. Capturing this works because the
    // unique_ptr members and the declared destructor keep the object from being copied or moved.
    drive->SetClock([this] { return nowMs; });
}

TestDrive::~TestDrive() {
    // Takes things down in the reverse order of Open: the drive was built on the storage, and
    // Windows would refuse to delete an image that is still open.
    drive.reset();
    storage.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

CommandResult TestDrive::Send(int slot, const Cdb& cdb, int direction, std::uint8_t* data,
                              std::uint32_t length, Via via) {
    return drive->Execute(slot, cdb.data(), direction, data, length, via);
}

std::uint8_t TestDrive::PasswordState(std::uint8_t* result) {
    std::uint8_t answer[8] = {};
    Send(0, {0x0D, 0, 0, 0, 0x08, 0x00}, 1, answer, 8);
    if (result) *result = answer[1];
    return answer[0];
}

void TestDrive::Submit(const std::string& password) {
    std::uint8_t block[512] = {};
    std::memcpy(block, password.data(), password.size());
    Send(0, {0x0E, 0, 0, 0x55, 0xAA}, 0, block, 512);
}

void TestDrive::WriteBlock(const std::string& current, const std::string& next,
                           const std::string& hint) {
    // The fields start at 0, 16 and 32, and the zeroed block pads shorter ones. An empty current
    // sets a first password, both filled change it, and an empty next removes it. A password over
    // 16 bytes would run into the following field.
    std::uint8_t block[512] = {};
    std::memcpy(block, current.data(), current.size());
    std::memcpy(block + 16, next.data(), next.size());
    std::memcpy(block + 32, hint.data(), hint.size());
    Send(0, {0x0E, 0, 0x01, 0x55, 0xAA}, 0, block, 512);
}

void TestDrive::WriteAttemptCount(std::uint8_t count) {
    std::uint8_t block[512] = {count};
    Send(0, {0x06, 0x06, 0x00}, 0, block, 512);
}

std::array<std::uint8_t, 2> TestDrive::Erase() {
    std::uint8_t answer[8] = {};
    Send(0, {0x0D, 0, 0, 0, 0, 0x01}, 1, answer, 8);
    return {answer[0], answer[1]};
}

std::array<std::uint8_t, 2> TestDrive::SetPartitionSize(std::uint32_t sectors,
                                                        std::uint8_t confirm) {
    std::uint8_t answer[8] = {};
    // Byte 5 tells this command (2) from the erase (1) and the state query (0). The size goes low
    // byte first, unlike the block addresses: 4096 sectors become 00 10 00 00.
    Send(0,
         {0x0D, 0, 0, 0, 0, 0x02, std::uint8_t(sectors), std::uint8_t(sectors >> 8),
          std::uint8_t(sectors >> 16), std::uint8_t(sectors >> 24), confirm, 20},
         1, answer, 8);
    return {answer[0], answer[1]};
}

CommandResult TestDrive::RefreshLun(int unit) {
    return Send(0, {0x06, 0x30, std::uint8_t(unit)});
}

Page TestDrive::ReadPage(const std::string& tag, int slot, Via via) {
    Cdb cdb = {0x06, 0x05};
    // The tag fills bytes 2 to 5 and missing characters stay zero, so "RD" is sent as 'R', 'D', 0,
    // 0 and an empty tag asks for page zero.
    std::memcpy(&cdb[2], tag.data(), std::min<std::size_t>(tag.size(), 4));
    Page page{};
    Send(slot, cdb, 1, page.data(), via == Via::kHid ? 512 : 528, via);
    return page;
}

CommandResult TestDrive::TestUnitReady(int slot) {
    return Send(slot, {});
}

std::int64_t TestDrive::Capacity(int slot, Via via) {
    std::uint8_t answer[8] = {};
    Cdb cdb = {0x25};
    cdb[10] = static_cast<std::uint8_t>(slot);
    const CommandResult result = Send(via == Via::kHid ? 0 : slot, cdb, 1, answer, 8, via);
    if (result.status != 0 || result.platformError != 0) return -1;
    // The drive answers with the last block address, so the size is one more. Widening first keeps
    // 0xFFFFFFFF + 1 from wrapping to 0.
    return std::int64_t{Be32(answer)} + 1;
}

CommandResult TestDrive::Write(int slot, std::uint32_t lba, const std::vector<std::uint8_t>& data,
                               Via via) {
    const auto count = static_cast<std::uint16_t>(data.size() / 512);
    Cdb cdb = {0x2A,
               0,
               std::uint8_t(lba >> 24),
               std::uint8_t(lba >> 16),
               std::uint8_t(lba >> 8),
               std::uint8_t(lba),
               'P',
               std::uint8_t(count >> 8),
               std::uint8_t(count),
               'H'};
    if (via == Via::kHid) {
        cdb[10] = 'S';
        cdb[11] = static_cast<std::uint8_t>(slot);
    }
    std::vector<std::uint8_t> copy = data;
    return Send(via == Via::kHid ? 0 : slot, cdb, 0, copy.data(),
                static_cast<std::uint32_t>(copy.size()), via);
}

CommandResult TestDrive::Read(int slot, std::uint32_t lba, std::vector<std::uint8_t>& data) {
    const auto count = static_cast<std::uint16_t>(data.size() / 512);
    return Send(slot,
                {0x28, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8),
                 std::uint8_t(lba), 0, std::uint8_t(count >> 8), std::uint8_t(count)},
                1, data.data(), static_cast<std::uint32_t>(data.size()));
}

std::array<std::uint8_t, 3> SenseOf(const CommandResult& result) {
    return {result.sense[2], result.sense[12], result.sense[13]};
}

std::uint32_t Be32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}
std::uint32_t Le32(const std::uint8_t* at) {
    return std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 |
           at[0];
}
std::uint16_t Le16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::string DecodeSerial(const Page& page) {
    std::string serial;
    if (page[16] == 0) return serial;
    const int n = (page[96] - 2) / 2;
    for (int i = 0; i < n && i < 50; ++i) {
        // The first 24 characters are interleaved: 0 to 11 sit at 98, 100 up to 120, and 12 to 23
        // at 99, 101 up to 121. From 24 on they follow in order from 122. The limit of 50 stops at
        // byte 147, just before the firmware bytes.
        serial.push_back(
            static_cast<char>(i < 24 ? page[98 + i / 12 + 2 * (i % 12)] : page[98 + i]));
    }
    return serial;
}

std::uint32_t DecodeUnitSize(const Page& rd) {
    if (rd[0] == 0xB5) return Le32(&rd[283]);
    std::uint32_t size = Le16(&rd[4]);
    if (rd[192] == 0xAA) size += std::uint32_t{Le16(&rd[193])} << 16;
    return size;
}

std::uint64_t DecodeTotal(const Page& rd, const Page& info) {
    if (rd[0] == 0xB5) return std::uint64_t{Le32(&rd[276])} * Le32(&rd[283]);
    if (rd[0] != 0xA5 || rd[16] != 'S' || rd[17] != 'W' || rd[18] != 2) return 0;
    std::uint64_t sectors = 0;
    if (rd[13] != 0xAD && rd[13] != 0xDD) {
        sectors = std::uint64_t{Le16(&rd[21])} * rd[35] * DecodeUnitSize(rd);
    } else {
        const int n = rd[35];
        std::uint64_t units = Le16(&rd[25]);
        if (n >= 2) units += Le16(&rd[29]);
        for (int k = 2; k < n; ++k) {
            // The zone counts are not evenly spaced: indexes 0 to 4 are at 25, 29, 44, 48 and 52,
            // and from 5 on they take every fourth byte from 78, so index 8 is at 90.
            const int at = k == 2 ? 44 : k == 3 ? 48 : k == 4 ? 52 : 78 + 4 * (k - 5);
            units += Le16(&rd[at]);
        }
        // Just the low 16 bits of the unit size enter here, so a zoned drive with larger units
        // needs the INFO total below.
        sectors = units * Le16(&rd[4]);
    }
    // INFO can replace the product with an exact total, as for 65636 sectors, which 1024-sector
    // units cannot express. B5 pages have returned before this point.
    if (info[311] == 0xBC) sectors = Le32(&info[312]);
    return sectors;
}

}  // namespace emu::test
