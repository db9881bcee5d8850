// One information page read through the command object, the device handle, the
// simulated machine and the emulated drive, against a bare pread() of the same
// 528 bytes from a file. Prints the ratio of the two. A third run puts an
// instant in-memory drive under the command object, to tell the cost of the
// command layer and the transport from that of the machine beneath them.
//
// The bare read is the one place here that calls the system directly: it is the
// yardstick, not part of the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DrivelessPlatform.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "sdk/command/CSCSIFunction.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
    fs::path dir;
    char letter = 0;
    int fd = -1;
    bool ok = false;

    Setup() {
        dir = fs::temp_directory_path() / ("sva-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        std::string error;
        auto machine = platform::sim::Machine::Create(dir / "machine",
                                                      platform::sim::MachineSettings{}, &error);
        if (!machine) {
            std::fprintf(stderr, "machine: %s\n", error.c_str());
            return;
        }
        emu::DriveConfig config;
        config.serial = "BENCH0001";
        config.capacitySectors = 1u << 20;  // 512 MiB
        if (!machine->AddDrive(config, {}, &error)) {
            std::fprintf(stderr, "drive: %s\n", error.c_str());
            return;
        }
        auto drive = machine->Drive(config.serial);
        if (!drive || drive->units.empty()) return;
        letter = drive->units.front().record.letter;

        std::vector<char> page(528, 'p');
        std::ofstream(dir / "page.bin", std::ios::binary).write(page.data(), page.size());
        fd = ::open((dir / "page.bin").c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0;
    }
    ~Setup() {
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Setup& Machine() {
    static Setup setup;
    return setup;
}

// A drive that answers every command at once from memory; the rest of the
// system has nothing, and takes no time.
class InstantPlatform : public platform::DrivelessPlatform {
public:
    platform::VolumeHandle OpenVolume(char, std::uint32_t, std::uint32_t, std::uint32_t*) override {
        return platform::VolumeHandle(1);
    }
    bool CloseVolume(platform::VolumeHandle) override { return true; }
    bool LockVolume(platform::VolumeHandle) override { return true; }
    bool UnlockVolume(platform::VolumeHandle) override { return true; }
    bool DismountVolume(platform::VolumeHandle) override { return true; }
    std::uint32_t ScsiPassThrough(platform::VolumeHandle,
                                  platform::ScsiPassThroughRequest& r) override {
        std::memcpy(r.sptd.DataBuffer, page_,
                    std::min<std::uint32_t>(r.sptd.DataTransferLength, sizeof page_));
        return 0;
    }
    platform::MutexHandle CreateNamedMutex(const std::string&) override {
        return platform::MutexHandle(2);
    }
    platform::WaitResult WaitForMutex(platform::MutexHandle, std::uint32_t) override {
        return platform::WaitResult::kSignaled;
    }
    bool ReleaseMutex(platform::MutexHandle) override { return true; }
    bool CloseMutex(platform::MutexHandle) override { return true; }
    void Sleep(std::uint32_t) override {}

private:
    std::uint8_t page_[528] = {'I', 'N', 'F', 'O'};
};

void ReadPages(benchmark::State& state, char letter) {
    CSCSIFunction fn;
    fn.SetDriveOrHandle(letter, nullptr);
    std::uint8_t page[528];
    for (auto _ : state) {
        if (fn.ReadInfoPage("INFO", page) != 0) {
            state.SkipWithError("page read failed");
            break;
        }
        benchmark::DoNotOptimize(page);
    }
}

void BM_StackPageRead(benchmark::State& state) {
    Setup& s = Machine();
    if (!s.ok) {
        state.SkipWithError("no simulated machine");
        return;
    }
    platform::UseSimulatedMachine(s.dir / "machine");
    ReadPages(state, s.letter);
}
BENCHMARK(BM_StackPageRead);

void BM_CommandLayerOnly(benchmark::State& state) {
    platform::Install(std::make_unique<InstantPlatform>());
    ReadPages(state, 'E');
}
BENCHMARK(BM_CommandLayerOnly);

void BM_BarePread(benchmark::State& state) {
    Setup& s = Machine();
    if (!s.ok) {
        state.SkipWithError("no page file");
        return;
    }
    std::uint8_t page[528];
    for (auto _ : state) {
        if (::pread(s.fd, page, sizeof page, 0) != static_cast<ssize_t>(sizeof page)) {
            state.SkipWithError("pread failed");
            break;
        }
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_BarePread);

// Remembers each benchmark's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // CPU time: the machine may be shared with builds while this runs. With
        // repetitions, the median stands for the benchmark.
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median) perIteration[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto stack = reporter.perIteration.find("BM_StackPageRead");
    const auto bare = reporter.perIteration.find("BM_BarePread");
    if (stack != reporter.perIteration.end() && bare != reporter.perIteration.end() &&
        bare->second > 0) {
        std::printf("stack / bare read: %.1fx (%.0f ns against %.0f ns)\n",
                    stack->second / bare->second, stack->second, bare->second);
    }
    const auto layer = reporter.perIteration.find("BM_CommandLayerOnly");
    if (layer != reporter.perIteration.end() && bare != reporter.perIteration.end() &&
        bare->second > 0) {
        std::printf("command layer and transport alone / bare read: %.2fx (%.0f ns)\n",
                    layer->second / bare->second, layer->second);
    }
    return 0;
}
