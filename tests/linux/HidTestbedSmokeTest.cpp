/*
 * Builds a simulated machine with one drive, puts that drive on a mocked USB bus and lets the
 * Linux backend scan it, switch it to its HID identity and exchange one command with it. The
 * machine directory ties the parts together, so the machine and its drive are created before the
 * testbed and the bus that are given this directory. The HID path from the scan result then
 * carries the command.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "TestLinuxPlatform.h"
#include "UsbTestbed.h"
#include "platform/sim/SimMachine.h"
#include "transport/CDeviceIO.h"
#include "transport/CUsbScan.h"

namespace {

TEST(HidTestbedSmoke, ScanSwitchesAndExchangeRuns) {
    setenv("SVA_SIM_TIMESCALE", "0", 1);
    const auto dir = std::filesystem::temp_directory_path() / "hid-smoke";
    std::filesystem::remove_all(dir);
    std::string error;
    sim::MachineSettings settings;
    auto machine = sim::Machine::Create(dir / "machine", settings, &error);
    ASSERT_TRUE(machine) << error;
    emu::DriveConfig config;
    config.serial = "SMOKE0001";
    config.mode = 7;
    config.capacitySectors = 1u << 18;
    ASSERT_TRUE(machine->AddDrive(config, {}, &error)) << error;

    umockdev_harness::Testbed base;
    umockdev_harness::MachineDrives machineDrives(dir / "machine");
    base.SetCommandHandler(machineDrives.Handler());
    linuxtest::UsbTestbed bed(base, dir / "machine");
    bed.AddRootHub(4);
    bed.PlugDrive("SMOKE0001", "1-2");
    auto owned = std::make_unique<linuxtest::TestLinuxPlatform>();
    // Install takes the ownership, so this pointer is good only until another platform is
    // installed.
    auto* os = owned.get();
    platform::Install(std::move(owned));
    EXPECT_TRUE(os->EnumerateHidInterfaces().empty());

    auto result = std::make_unique<UsbScanResult>();
    CUsbScan scan;
    ASSERT_EQ(scan.ScanTwoPass(result.get()), 0) << os->HidAccessProblem();
    ASSERT_EQ(result->count, 1);
    EXPECT_STREQ(result->entries[0].serial, "SMOKE0001");
    EXPECT_EQ(result->entries[0].currentPid, 0xE678);
    EXPECT_EQ(std::string(result->entries[0].hidPath), bed.HidNode("SMOKE0001"));

    CDeviceIO io;
    const std::string path = result->entries[0].hidPath;
    io.SetHidPath(path.c_str(), path.size() + 1, 1);
    const std::uint8_t info[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    std::uint8_t page[512] = {};
    EXPECT_EQ(io.SendCommand(info, kDirIn, page, 512, 10), 0);
    // The page reports the mode that was set in `config.mode`.
    EXPECT_EQ(page[172], 7);
    // Replaces the test's platform before the testbed it works on goes out of scope.
    platform::UseSimulatedMachine(dir / "machine");
}

}  // namespace
