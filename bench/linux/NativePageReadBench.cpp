// One information page read through the command object, the device handle and
// the Linux backend (letter → unit → sg node → SG_IO), against a bare SG_IO
// ioctl of the same CDB on the same node, opened once. Both run over the same
// umockdev testbed answered by the same emulated drive, so the harness costs
// the same on both sides and the ratio shows what our layers add.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "UmockdevTestbed.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/sim/SimMachine.h"
#include "sdk/command/CSCSIFunction.h"
#include "tests/sdk/ToolRun.h"

namespace {

struct Bed {
    TempDir dir{"sva-bench-linux"};
    std::unique_ptr<platform::sim::Machine> machine;
    std::unique_ptr<umockdev_harness::MachineDrives> drives;
    std::unique_ptr<umockdev_harness::Testbed> bed;
    std::string sgNode;
    std::mutex mutex;
    std::array<std::uint8_t, 12> lastCdb{};
    std::uint32_t lastLength = 0;
    bool ok = false;

    Bed() {
        setenv("SVA_SIM_TIMESCALE", "0", 1);
        setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(),
               1);
        std::string error;
        machine = platform::sim::Machine::Create(dir.path() / "machine", {}, &error);
        if (!machine) return;
        emu::DriveConfig config;
        config.serial = "BENCH0001";
        config.capacitySectors = 1u << 20;
        if (!machine->AddDrive(config, {}, &error)) return;
        drives = std::make_unique<umockdev_harness::MachineDrives>(dir.path() / "machine");
        bed = std::make_unique<umockdev_harness::Testbed>();
        auto handler = drives->Handler();
        // Remembers the last command, so that the bare side sends the same one.
        bed->SetCommandHandler([this, handler](const std::string& serial, int lun,
                                               const std::uint8_t cdb[12], int direction,
                                               std::uint8_t* data, std::uint32_t length,
                                               emu::CommandResult* result) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                std::memcpy(lastCdb.data(), cdb, 12);
                lastLength = length;
            }
            return handler(serial, lun, cdb, direction, data, length, result);
        });
        for (const auto& spec : drives->Specs()) bed->AddDrive(spec);
        const auto added = bed->Drive("BENCH0001");
        if (!added || added->units.empty()) return;
        sgNode = added->units.back().sgNode;
        platform::Install(std::make_unique<platform::linux::LinuxPlatform>());
        ok = true;
    }
};

Bed& TheBed() {
    static Bed bed;
    return bed;
}

// The testbed, or null after telling the benchmark why not.
Bed* Ready(benchmark::State& state) {
    Bed& b = TheBed();
    if (b.ok) return &b;
    state.SkipWithError("no testbed");
    return nullptr;
}

// Aims the command object at the drive's public unit.
void AimAtPublicUnit(CSCSIFunction& fn) {
    const auto units = platform::linux::Current()->Units();
    fn.SetDriveOrHandle(units.empty() ? 0 : units.back().letter, 0);
}

void BM_NativeStackPageRead(benchmark::State& state) {
    if (!Ready(state)) return;
    CSCSIFunction fn;
    AimAtPublicUnit(fn);
    std::uint8_t page[528];
    for (auto _ : state) {
        if (fn.ReadInfoPage("INFO", page) != 0) {
            state.SkipWithError("page read failed");
            break;
        }
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_NativeStackPageRead)->UseRealTime();

void BM_BareSgIo(benchmark::State& state) {
    Bed* bed = Ready(state);
    if (bed == nullptr) return;
    Bed& b = *bed;
    {
        // The command the stack sends for the page, as the drive received it.
        CSCSIFunction fn;
        AimAtPublicUnit(fn);
        std::uint8_t page[528];
        fn.ReadInfoPage("INFO", page);
    }
    std::array<std::uint8_t, 12> cdb;
    std::uint32_t length = 0;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        cdb = b.lastCdb;
        length = b.lastLength;
    }
    const int fd = ::open(b.sgNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    std::vector<std::uint8_t> data(length);
    std::uint8_t sense[32];
    for (auto _ : state) {
        sg_io_hdr_t hdr{};
        hdr.interface_id = 'S';
        hdr.cmd_len = 12;
        hdr.cmdp = cdb.data();
        hdr.dxfer_direction = SG_DXFER_FROM_DEV;
        hdr.dxferp = data.data();
        hdr.dxfer_len = length;
        hdr.sbp = sense;
        hdr.mx_sb_len = 24;
        hdr.timeout = 5000;
        if (::ioctl(fd, SG_IO, &hdr) != 0 || hdr.status != 0) {
            state.SkipWithError("SG_IO failed");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    ::close(fd);
}
BENCHMARK(BM_BareSgIo)->UseRealTime();

// Wall time, as the caller waits (the drive's work happens on the testbed's
// thread), and the caller's own CPU time, which a machine shared with builds
// disturbs less. With repetitions, the median stands for the benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median) {
                real[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> real, cpu;
};

void PrintRatio(const char* what, const std::map<std::string, double>& times) {
    const auto stack = times.find("BM_NativeStackPageRead");
    const auto bare = times.find("BM_BareSgIo");
    if (stack == times.end() || bare == times.end() || bare->second <= 0) return;
    std::printf("native stack / bare SG_IO (%s): %.3fx (%.0f ns against %.0f ns)\n", what,
                stack->second / bare->second, stack->second, bare->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatio("wall time", reporter.real);
    PrintRatio("caller's CPU time", reporter.cpu);
    return 0;
}
