// One information page read through the command object, the device handle, the
// simulated machine and the emulated drive, against a bare pread() of the same
// 528 bytes from a file. Prints the ratio of the two.
//
// The bare read is the one place here that calls the system directly: it is the
// yardstick, not part of the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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
        auto machine = sim::Machine::Create(dir / "machine", sim::MachineSettings{}, &error);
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
        platform::UseSimulatedMachine(dir / "machine");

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

void BM_StackPageRead(benchmark::State& state) {
    Setup& s = Machine();
    if (!s.ok) {
        state.SkipWithError("no simulated machine");
        return;
    }
    CSCSIFunction fn;
    fn.SetDriveOrHandle(s.letter, 0);
    std::uint8_t page[528];
    for (auto _ : state) {
        if (fn.ReadInfoPage("INFO", page) != 0) {
            state.SkipWithError("page read failed");
            break;
        }
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_StackPageRead);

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

// Remembers each benchmark's time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                perIteration[run.benchmark_name()] =
                    run.GetAdjustedRealTime();  // in the run's time unit
            }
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
    return 0;
}
