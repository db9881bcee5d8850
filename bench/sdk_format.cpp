// The FAT formatter against mkfs.fat on the same unit size: bytes written to
// the drive and wall time, ours over theirs. Ours runs through the whole stack
// (command object, pass-through, simulated machine, emulated drive), on older
// drives (every zero sector sent) and newer ones (the drive clears the areas
// itself). mkfs.fat writes an image file; its bytes are the blocks it allocated.
//
// Run by hand: bench_sdk_format [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "sdk/SdkInternal.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CdbTrace.h"

namespace {

namespace fs = std::filesystem;
// At 512 bytes a sector, a GiB argument of 16 becomes 33,554,432 sectors.
constexpr std::uint64_t kGiB = 2 * 1024 * 1024;  // sectors

// The static is initialised once, so later calls in the process return the same folder; the random
// suffix keeps two processes apart.
fs::path Scratch() {
    static const fs::path dir = [] {
        std::random_device r;
        fs::path d = fs::temp_directory_path() / ("sva-bench-format-" + std::to_string(r()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Both fields stay 0 when mkfs.fat fails, and BM_FormatVolume tests for that before dividing.
struct MkfsRun {
    double seconds = 0;
    std::uint64_t bytes = 0;
};

// mkfs.fat on a fresh image of `sectors`; measured once per size.
MkfsRun Mkfs(std::uint64_t sectors) {
    // Failed runs are cached too, as zeros, so a failing size is tried only once.
    static std::map<std::uint64_t, MkfsRun> runs;
    if (auto it = runs.find(sectors); it != runs.end()) return it->second;
    const fs::path image = Scratch() / ("mkfs-" + std::to_string(sectors) + ".img");
    const fs::path du = Scratch() / "du.txt";
    // The -C option creates the image itself, so a leftover file has to go first.
    fs::remove(image);
    const auto start = std::chrono::steady_clock::now();
    // mkfs.fat counts in 1 KiB blocks, hence half the sectors: 2,097,152 sectors become 1,048,576
    // blocks.
    const std::string cmd =
        "mkfs.fat -C '" + image.string() + "' " + std::to_string(sectors / 2) + " >/dev/null 2>&1";
    MkfsRun run;
    if (std::system(cmd.c_str()) == 0) {
        // The clock is read before du starts, so counting the blocks is not charged to mkfs.fat.
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::system(("du -B1 '" + image.string() + "' | cut -f1 >'" + du.string() + "'").c_str());
        std::ifstream(du) >> run.bytes;
    }
    fs::remove(image);
    return runs[sectors] = run;
}

// Bytes of data-out commands in the trace.
std::uint64_t TracedBytes(const fs::path& trace) {
    std::ifstream in(trace);
    std::uint64_t bytes = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" dir 0 ") == std::string::npos) continue;
        const auto at = line.find(" len ");
        // Skips the five characters of " len "; stoull then stops at the first non-digit, so more
        // fields may follow the number.
        if (at != std::string::npos) bytes += std::stoull(line.substr(at + 5));
    }
    return bytes;
}

void BM_FormatVolume(benchmark::State& state) {
    setenv("SVA_SIM_TIMESCALE", "0", 1);
    const std::uint64_t unit = static_cast<std::uint64_t>(state.range(0)) * kGiB;
    const bool newGeneration = state.range(1) != 0;
    const fs::path dir = Scratch() / ("machine-" + std::to_string(state.range(0)) + "-" +
                                      std::to_string(state.range(1)));
    fs::remove_all(dir);
    std::string error;
    auto machine = platform::sim::Machine::Create(dir, platform::sim::MachineSettings{}, &error);
    emu::DriveConfig config;
    config.serial = "BENCH" + std::to_string(state.range(0));
    config.mode = 7;
    // Leaves the public side exactly the wanted size under MakeDrive's rounding. For 1 GiB the
    // capacity is 4,210,688 sectors; half is 2,105,344, which rounds down to 32 units of 65,536,
    // or 2,097,152 sectors.
    config.capacitySectors = 2 * unit + 2 * 8192;
    config.newGeneration = newGeneration;
    if (!machine || !machine->AddDrive(config, {'E', 'F'}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    platform::UseSimulatedMachine(dir);
    CSCSIFunction_HID cmd;
    cmd.privileged = 1;
    cmd.newGeneration = newGeneration ? 1 : 0;
    // F is the second letter given to the drive; mode 7 puts the public partition in slot 1,
    // behind the secure one.
    cmd.SetDriveOrHandle('F', nullptr);
    std::uint32_t blocks = 0, length = 0;
    // The count the drive reports goes to both formatters, so they work on equal sizes.
    cmd.ReadCapacityBlocks(1, &blocks, &length);
    const fs::path trace = dir / "trace.log";

    std::uint64_t bytes = 0;
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        // A fresh trace per iteration makes TracedBytes count one format, not the sum of all so
        // far.
        fs::remove(trace);
        SetTraceFile(trace.string());
        const auto start = std::chrono::steady_clock::now();
        const int rc = sva::FormatVolume(cmd, 0, blocks, 1, 15, "PUBLIC");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        SetTraceFile("");
        // SkipWithError does not leave the loop by itself, so the break is needed; the failed run
        // is not counted.
        if (rc != 0) {
            state.SkipWithError("format failed");
            break;
        }
        bytes = TracedBytes(trace);
        ++runs;
    }
    if (runs == 0) return;
    const MkfsRun mkfs = Mkfs(blocks);
    state.counters["bytes_ours"] = static_cast<double>(bytes);
    state.counters["bytes_mkfs"] = static_cast<double>(mkfs.bytes);
    state.counters["bytes_ratio"] = mkfs.bytes ? static_cast<double>(bytes) / mkfs.bytes : 0;
    state.counters["ms_ours"] = seconds / runs * 1000;
    state.counters["ms_mkfs"] = mkfs.seconds * 1000;
    state.counters["time_ratio"] = mkfs.seconds > 0 ? seconds / runs / mkfs.seconds : 0;
    // The machine is destroyed while its folder still exists, and only then is the folder removed.
    machine.reset();
    fs::remove_all(dir);
}

// Six combinations at a fixed three iterations. The framework's own time also covers the trace
// parsing in the loop, so ms_ours is the figure to compare.
BENCHMARK(BM_FormatVolume)
    ->ArgNames({"GiB", "newgen"})
    ->ArgsProduct({{1, 16, 64}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
