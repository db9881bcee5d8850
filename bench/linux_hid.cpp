// The HID exchange on the Linux backend (hidraw under a umockdev testbed whose
// drive is the simulated machine's): reports moved and platform reads per
// 512- and 528-byte page and per 64 KiB write, beside the least the report
// sizes allow (bench_hid_exchange gives the simulated machine's figures for the
// same commands); and the wall time of one page read through the transport
// against a bare write + poll + read of the same reports on the same node, so
// the harness's own cost is the same on both sides.
//
// Run by hand: bench_linux_hid
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestLinuxPlatform.h"
#include "UmockdevTestbed.h"
#include "UsbTestbed.h"
#include "bench/CountingHid.h"
#include "bench/HidExchangeLoop.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "transport/CDeviceIO.h"
#include "transport/HidExchange.h"

namespace {

namespace fs = std::filesystem;
const std::string kSerial = "BENCHHIDRAW";
constexpr double kPayload = 64;  // 65-byte reports, the ID byte included
constexpr std::size_t kReport = 65;

struct Fixture {
    fs::path dir;
    std::unique_ptr<platform::sim::Machine> machine;
    std::unique_ptr<umockdev_harness::Testbed> testbed;
    std::unique_ptr<umockdev_harness::MachineDrives> drives;
    std::unique_ptr<linuxtest::UsbTestbed> bed;
    CountingHid* os = nullptr;  // the Linux backend, counted

    Fixture() {
        setenv("SVA_SIM_TIMESCALE", "0", 1);
        std::random_device r;
        dir = fs::temp_directory_path() / ("sva-bench-hidraw-" + std::to_string(r()));
        platform::sim::MachineSettings settings;
        settings.administrator = false;
        std::string error;
        machine = platform::sim::Machine::Create(dir, settings, &error);
        emu::DriveConfig config;
        config.serial = kSerial;
        config.mode = 7;
        config.capacitySectors = 1u << 18;
        machine->AddDrive(config, {}, &error);
        machine->ModifyDrive(
            kSerial, [](emu::DriveState& s) { s.hidIdentity = true; }, &error);
        testbed = std::make_unique<umockdev_harness::Testbed>();
        drives = std::make_unique<umockdev_harness::MachineDrives>(dir);
        testbed->SetCommandHandler(drives->Handler());
        bed = std::make_unique<linuxtest::UsbTestbed>(*testbed, dir);
        bed->AddRootHub(4);
        bed->PlugDrive(kSerial, "1-1");
        auto counting = std::make_unique<CountingHid>(
            std::make_unique<linuxtest::TestLinuxPlatform>(), kReport);
        os = counting.get();
        platform::Install(std::move(counting));
    }
    ~Fixture() {
        platform::Install(std::make_unique<linuxtest::TestLinuxPlatform>());
        bed.reset();
        testbed.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path() { return bed->HidNode(kSerial); }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void Exchange(benchmark::State& state, const std::uint8_t* cdb, int direction, std::uint32_t length,
              double minReports, double minReads) {
    TimedHidExchange(state, Shared(), cdb, direction, length, minReports, minReads);
}

const std::uint8_t kInfoPage[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};

void BM_LinuxPageRead512(benchmark::State& state) {
    Exchange(state, kInfoPage, kDirIn, 512, 1 + 512 / kPayload + 1, 1);
}
BENCHMARK(BM_LinuxPageRead512)->Unit(benchmark::kMicrosecond);

void BM_LinuxPageRead528(benchmark::State& state) {
    Exchange(state, kInfoPage, kDirIn, 528, 1 + 9 + 1, 1);
}
BENCHMARK(BM_LinuxPageRead528)->Unit(benchmark::kMicrosecond);

void BM_LinuxWriteMarked64KiB(benchmark::State& state) {
    const std::uint8_t cdb[12] = {0x2A, 0, 0, 0, 0x10, 0, 'P', 0, 128, 'H', 'S', 0};
    Exchange(state, cdb, kDirOut, 65536, 1 + 65536 / kPayload + 1, 1);
}
BENCHMARK(BM_LinuxWriteMarked64KiB)->Unit(benchmark::kMicrosecond);

// The same 512-byte page as the reports alone: one write, then poll and read
// until the eight data reports and the status report are in.
void BM_BarePageRead512(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string path = f.Path();
    std::vector<std::uint8_t> command(kReport, 0), in(kReport);
    BuildHidCommandReport(1, kInfoPage, kDirIn, 512, 8, command.data());
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || ::write(fd, command.data(), command.size()) != 65) {
            state.SkipWithError("open or write failed");
            break;
        }
        int got = 0;
        while (got < 9) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            std::uint8_t* into = in.data();  // not fortified: umockdev sees the read
            if (::read(fd, into, kReport - 1) > 0) ++got;
        }
        ::close(fd);
        if (got < 9) {
            state.SkipWithError("reports missing");
            break;
        }
    }
}
BENCHMARK(BM_BarePageRead512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
