// Drive letters, volumes and pass-through on the simulated machine.
#include <cstring>

#include "tests/platform/SimFixture.h"

namespace simtest {
namespace {

using namespace platform;

// Tests that plug drives in with AddDrive and then compare two views of them: what the program
// sees through platform_ and what the simulated machine has stored, read through machine_. Some
// open a second SimPlatform on dir_ to show that the state belongs to the machine directory and
// not to one platform object. A handle from Open must be closed by the test that opened it.
class DrivesTest : public SimFixture {
protected:
    // The error code is dropped, so a test that checks it calls OpenVolume itself. Passing 0 as
    // access asks for a handle without read or write rights.
    VolumeHandle Open(char letter, std::uint32_t access = kAccessRead | kAccessWrite) {
        std::uint32_t error = 0;
        return platform_->volumes().OpenVolume(letter, access, kAttributeNormal, &error);
    }
};

TEST_F(DrivesTest, EachModeShowsItsUnitsWithLettersAndTypes) {
    AddDrive("M7", 7, 131072, {'E', 'F'});
    AddDrive("M8", 8, 131072, {'G'});
    AddDrive("M21", 21, 131072, {'H', 'I'});
    AddDrive("M3", 3, 131072, {'J'});
    Volumes& volumes = platform_->volumes();
    Drives& drives = platform_->drives();
    // Bit n stands for the letter 'A' + n: bit 2 is C, bit 3 stays clear because nothing holds D,
    // and bits 4 to 9 are E to J.
    EXPECT_EQ(drives.GetLogicalDrives(), 0b1111110100u);  // C and E to J

    // A deviceType of 0 marks a letter whose volume must not open at all; the other values are
    // compared with the number the volume reports.
    struct Case {
        char letter;
        DriveType type;
        std::uint32_t deviceType;
    };
    for (const Case c :
         {Case{'C', kDriveFixed, 0}, Case{'D', kDriveNoRootDir, 0},
          Case{'E', kDriveRemovable, kFileDeviceDisk}, Case{'F', kDriveRemovable, kFileDeviceDisk},
          Case{'G', kDriveRemovable, kFileDeviceDisk}, Case{'H', kDriveCdrom, kFileDeviceCdrom},
          Case{'i', kDriveRemovable, kFileDeviceDisk},
          Case{'J', kDriveRemovable, kFileDeviceDisk}}) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(drives.GetDriveType(c.letter), c.type);
        const VolumeHandle h = Open(c.letter);
        if (c.deviceType == 0) {  // the system disk and absent letters have no drive behind them
            EXPECT_FALSE(h.Valid());
            continue;
        }
        ASSERT_TRUE(h.Valid());
        StorageDeviceNumber number;
        ASSERT_EQ(volumes.GetStorageDeviceNumber(h, &number), 0u);
        EXPECT_EQ(number.deviceType, c.deviceType);
        volumes.CloseVolume(h);
    }
}

// Each unit is a device of its own, as the system numbers a USB drive's logical
// units, so that volumes can be told apart by device number.
TEST_F(DrivesTest, DeviceNumbersAreStablePerUnitAndDistinct) {
    AddDrive("N7", 7, 131072, {'E', 'F'});
    AddDrive("N21", 21, 131072, {'G', 'H'});
    Volumes& volumes = platform_->volumes();
    std::map<char, StorageDeviceNumber> first;
    for (char letter : {'E', 'F', 'G', 'H'}) {
        const VolumeHandle h = Open(letter);
        // Indexing the map creates the entry that the call then fills, so each letter keeps its
        // own first answer for the comparisons below.
        ASSERT_EQ(volumes.GetStorageDeviceNumber(h, &first[letter]), 0u);
        volumes.CloseVolume(h);
    }
    // E and F are two units of one drive and must still differ; F and H sit on different drives.
    EXPECT_NE(first['E'].deviceNumber, first['F'].deviceNumber);
    EXPECT_NE(first['F'].deviceNumber, first['H'].deviceNumber);
    EXPECT_EQ(first['E'].partitionNumber, 1u);

    // The number has to outlast both a replug and the platform object that first reported it. The
    // second platform took no part in the earlier opens, so it can agree only if the number
    // follows from what the machine directory holds.
    ASSERT_TRUE(machine_->SetPlugged("N7", false, nullptr));
    ASSERT_TRUE(machine_->SetPlugged("N7", true, nullptr));
    platform::sim::SimPlatform other(dir_);
    Volumes& otherVolumes = other.volumes();
    const VolumeHandle h = otherVolumes.OpenVolume('F', kAccessRead, 0, nullptr);
    StorageDeviceNumber again;
    ASSERT_EQ(otherVolumes.GetStorageDeviceNumber(h, &again), 0u);
    EXPECT_EQ(again.deviceNumber, first['F'].deviceNumber);
    otherVolumes.CloseVolume(h);
}

TEST_F(DrivesTest, NonAdministratorCannotOpenVolumesForPassThrough) {
    AddDrive("NA", 7, 131072, {'E', 'F'});
    ASSERT_TRUE(machine_->SetSettings({false, platform::sim::Os::kWin7}));
    Volumes& volumes = platform_->volumes();
    // Each row asks for at least the rights of the row before it. The loop goes through the table
    // twice: attempt 5 uses row 5 % 4 = 1 again. No combination may get past the missing
    // administrator rights.
    const std::uint32_t rounds[4][2] = {
        {kAccessRead | kAccessWrite, kAttributeNormal},
        {kAccessRead | kAccessWrite | kAccessExecute, kFlagNoBuffering},
        {kAccessRead | kAccessWrite | kAccessExecute | kAccessAll, kFlagNoBuffering},
        {kAccessRead | kAccessWrite | kAccessExecute | kAccessAll | kAccessMaximumAllowed,
         kFlagNoBuffering}};
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::uint32_t error = 0;
        EXPECT_FALSE(volumes.OpenVolume('E', rounds[attempt % 4][0], rounds[attempt % 4][1], &error)
                         .Valid());
        EXPECT_EQ(error, kErrorAccessDenied);
    }
    // Both counts are taken before the query handle is opened, so they cover just the eight
    // refused attempts. The platform counts its own opens, and the machine records the failures
    // too.
    EXPECT_EQ(platform_->OpenCounters().attempts, 8u);
    EXPECT_EQ(platform_->OpenCounters().failures, 8u);
    EXPECT_EQ(machine_->FailedVolumeOpens(), 8u);

    // Without access rights the volume opens for queries only.
    const VolumeHandle query = Open('E', 0);
    ASSERT_TRUE(query.Valid());
    StorageDeviceNumber number;
    EXPECT_EQ(volumes.GetStorageDeviceNumber(query, &number), 0u);
    // 0x28 is the SCSI READ(10) opcode. The handle is valid, so the refusal must come from the
    // rights it was opened with. The temporary buffer lives until the end of the full expression
    // and so outlasts the call.
    EXPECT_EQ(SendOn(*platform_, query, 0x28, 0, 1, std::vector<std::uint8_t>(512).data()).error,
              kErrorAccessDenied);
    EXPECT_FALSE(volumes.LockVolume(query));
    volumes.CloseVolume(query);
}

TEST_F(DrivesTest, PassThroughReachesTheUnitsPartitionAndCopiesSense) {
    AddDrive("PT", 7, 131072, {'E', 'F'});
    std::vector<std::uint8_t> block(512, 0x5A);
    ASSERT_EQ(WriteSectors(*platform_, 'F', 3, 1, block.data()).status, 0);
    std::vector<std::uint8_t> raw(512);
    // The drive's stored state supplies the layout, whose total size is needed to open the image
    // file directly, without going through the platform.
    const auto drive = machine_->Drive("PT");
    ASSERT_TRUE(drive);
    emu::Storage storage(dir_ / "drives" / "PT" / "image.bin",
                         emu::DriveLayout(drive->state).Total());
    // The emulated drive works on this local copy, which is not written back, so looking at the
    // image leaves the machine's record alone.
    emu::DriveState state = drive->state;
    // F is the second letter and maps to the partition named "public". Sector 3 of the volume must
    // be sector 3 of that partition, with no offset showing through.
    ASSERT_TRUE(emu::EmulatedDrive(state, storage).ReadPartition("public", 3, 1, raw.data()));
    EXPECT_EQ(raw, block);

    std::vector<std::uint8_t> back(512);
    const Transfer read = ReadSectors(*platform_, 'F', 3, 1, back.data());
    EXPECT_EQ(read.moved, 512u);
    EXPECT_EQ(back, block);

    // The fault strikes the next command with sense key 0x03, additional code 0x11 and qualifier
    // 0x00.
    emu::Fault fault;
    fault.nthCommand = 1;
    fault.sense = {0x03, 0x11, 0x00};
    InjectFault("PT", fault);
    const Transfer failed = ReadSectors(*platform_, 'F', 3, 1, back.data());
    // The command did reach the drive, so the platform error stays 0 and the failure shows in the
    // SCSI status: 2 is CHECK CONDITION.
    EXPECT_EQ(failed.error, 0u);
    EXPECT_EQ(failed.status, 2);
    // In fixed-format sense data the low seven bits of byte 0 are 0x70 for a current error, the
    // low four bits of byte 2 hold the sense key, and byte 12 holds the additional code.
    EXPECT_EQ(failed.sense[0] & 0x7F, 0x70);
    EXPECT_EQ(failed.sense[2] & 0x0F, 0x03);
    EXPECT_EQ(failed.sense[12], 0x11);
}

TEST_F(DrivesTest, CommandsSeeStateOtherProcessesChanged) {
    AddDrive("ST", 3, 131072, {'E'});
    emu::Fault fault;
    fault.kind = emu::Fault::Kind::kTransportError;
    // The count runs over the drive's commands, whoever sends them: the first read below uses one
    // up, and the second, sent from another platform object, is the one that fails.
    fault.nthCommand = 2;
    fault.platformError = kErrorCrc;
    InjectFault("ST", fault);
    std::vector<std::uint8_t> data(512);
    EXPECT_EQ(ReadSectors(*platform_, 'E', 0, 1, data.data()).error, 0u);
    platform::sim::SimPlatform other(dir_);  // sees the count-down the first command stored
    EXPECT_EQ(ReadSectors(other, 'E', 0, 1, data.data()).error, kErrorCrc);
    // The fault is spent after striking once, and the first platform must notice that although the
    // other one triggered it.
    EXPECT_EQ(ReadSectors(*platform_, 'E', 0, 1, data.data()).error, 0u);
}

TEST_F(DrivesTest, UnpluggedDriveFailsItsHandlesAndLosesItsLetters) {
    AddDrive("UP", 7, 131072, {'E', 'F'});
    // Opened before the unplug and kept open across the replug, to show that a handle belongs to
    // one connection of the drive.
    const VolumeHandle stale = Open('F');
    std::vector<std::uint8_t> data(512);
    ASSERT_EQ(SendOn(*platform_, stale, 0x28, 0, 1, data.data()).error, 0u);

    ASSERT_TRUE(machine_->SetPlugged("UP", false, nullptr));
    EXPECT_EQ(SendOn(*platform_, stale, 0x28, 0, 1, data.data()).error, kErrorDeviceNotConnected);
    EXPECT_EQ(platform_->drives().GetLogicalDrives(), 1u << 2);
    EXPECT_FALSE(Open('F').Valid());

    ASSERT_TRUE(machine_->SetPlugged("UP", true, nullptr));
    // Plugging the drive back in does not revive the old handle, while access by letter works
    // again at once.
    EXPECT_EQ(SendOn(*platform_, stale, 0x28, 0, 1, data.data()).error, kErrorDeviceNotConnected);
    EXPECT_EQ(ReadSectors(*platform_, 'F', 0, 1, data.data()).error, 0u);
    platform_->volumes().CloseVolume(stale);

    // A fault that pulls the drive mid-command does the same.
    emu::Fault fault;
    fault.kind = emu::Fault::Kind::kUnplug;
    fault.nthCommand = 1;
    InjectFault("UP", fault);
    EXPECT_EQ(ReadSectors(*platform_, 'F', 0, 1, data.data()).error, kErrorDeviceNotConnected);
    EXPECT_EQ(platform_->drives().GetLogicalDrives(), 1u << 2);
    EXPECT_FALSE(machine_->Drive("UP")->plugged);
}

TEST_F(DrivesTest, VolumeLocksAreExclusiveAndDismountNeedsOne) {
    AddDrive("LK", 7, 131072, {'E', 'F'});
    Volumes& volumes = platform_->volumes();
    const VolumeHandle a = Open('F');
    const VolumeHandle b = Open('F');
    const VolumeHandle other = Open('E');
    // A dismount is refused while the handle holds no lock; the same call succeeds once the lock
    // is taken.
    EXPECT_FALSE(volumes.DismountVolume(a));
    ASSERT_TRUE(volumes.LockVolume(a));
    EXPECT_TRUE(volumes.DismountVolume(a));
    EXPECT_FALSE(volumes.LockVolume(b));
    EXPECT_TRUE(volumes.LockVolume(other));  // another unit, another volume
    // Units follow the order of the letters given to AddDrive, so units[1] is F. The lock is
    // visible in the machine's record as well as through the handles.
    EXPECT_TRUE(machine_->Drive("LK")->units[1].volumeLocked);
    EXPECT_TRUE(volumes.UnlockVolume(a));
    // Locks do not nest: one unlock gives the volume up, and a second one fails.
    EXPECT_FALSE(volumes.UnlockVolume(a));
    EXPECT_TRUE(volumes.LockVolume(b));
    volumes.CloseVolume(b);  // closing the handle frees its lock
    EXPECT_TRUE(volumes.LockVolume(a));
    volumes.CloseVolume(a);
    volumes.CloseVolume(other);

    // With this flag set a lock fails even though no other handle holds the volume; the earlier
    // handles are closed first so that they cannot be the cause.
    ASSERT_TRUE(machine_->ModifyDrive(
        "LK", [](emu::DriveState& s) { s.volumeLocksRefused = true; }, nullptr));
    const VolumeHandle refused = Open('F');
    EXPECT_FALSE(volumes.LockVolume(refused));
    volumes.CloseVolume(refused);
}

TEST_F(DrivesTest, ObserverSeesEveryCommandWithItsDrive) {
    AddDrive("OB", 21, 131072, {'G', 'H'});
    std::vector<std::pair<std::string, emu::ReceivedCommand>> seen;
    platform_->SetCommandObserver([&](const std::string& serial, const emu::ReceivedCommand& c) {
        seen.push_back({serial, c});
    });
    std::vector<std::uint8_t> data(1024);
    ReadSectors(*platform_, 'H', 7, 2, data.data());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "OB");
    // Slot 1 is the drive's second unit, here H.
    EXPECT_EQ(seen[0].second.slot, 1);
    EXPECT_EQ(seen[0].second.cdb[0], 0x28);
    // READ(10) carries the sector address in bytes 2 to 5, highest byte first, so sector 7 appears
    // in byte 5. Two sectors of 512 bytes give the length of 1024.
    EXPECT_EQ(seen[0].second.cdb[5], 7);
    EXPECT_EQ(seen[0].second.length, 1024u);
    EXPECT_EQ(seen[0].second.via, emu::Via::kPassThrough);
}

TEST_F(DrivesTest, AddDriveRefusesTakenLettersAndBadSerials) {
    AddDrive("A1", 7, 131072, {'E', 'F'});
    emu::DriveConfig config;
    config.mode = 7;
    config.capacitySectors = 131072;
    std::string error;
    // In order: F is held by A1; C is the system disk; one letter is too few for the two units of
    // mode 7; the serial has path characters in it; the serial A1 is already present.
    for (const auto& [serial, letters] : std::vector<std::pair<std::string, std::vector<char>>>{
             {"A2", {'F', 'G'}}, {"A2", {'C', 'G'}}, {"A2", {'G'}}, {"../x", {}}, {"A1", {}}}) {
        config.serial = serial;
        EXPECT_FALSE(machine_->AddDrive(config, letters, &error)) << serial;
        EXPECT_FALSE(error.empty());
    }
    config.serial = "A2";
    ASSERT_TRUE(machine_->AddDrive(config, {}, &error)) << error;
    const auto drive = machine_->Drive("A2");
    // With no letters given, the drive takes the lowest free ones. C, E and F are in use, which
    // leaves D and G.
    EXPECT_EQ(drive->units[0].record.letter, 'D');
    EXPECT_EQ(drive->units[1].record.letter, 'G');
    // The refused calls must leave nothing behind, so only A1 and A2 are counted.
    EXPECT_EQ(machine_->Drives().size(), 2u);
}

}  // namespace
}  // namespace simtest
