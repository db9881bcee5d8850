// HID exchanges: reports moved and platform reads issued per command, beside
// the least the report sizes allow (one command report, the data reports, one
// status report; one read when the whole answer fits the receive buffer and
// the input buffers), and the wall time of a full reset and a full resize
// through HID on a non-administrator machine at time scale 0.
//
// Run by hand: bench_hid_exchange
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/CountingHid.h"
#include "bench/HidExchangeLoop.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimPlatform.h"
#include "sdk/command/CSCSIFunction.h"
#include "sdk/sva.h"
#include "transport/CDeviceIO.h"

namespace {

namespace fs = std::filesystem;
const std::string kSerial = "BENCHHID";
constexpr double kPayload = 64;  // 65-byte reports, the ID byte included
constexpr std::size_t kReport = 65;

struct Fixture {
    fs::path dir;
    std::unique_ptr<platform::sim::Machine> machine;
    CountingHid* os = nullptr;  // the simulated machine, counted
    emu::DriveState fresh;

    Fixture() {
        setenv("SVA_SIM_TIMESCALE", "0", 1);
        std::random_device r;
        dir = fs::temp_directory_path() / ("sva-bench-hid-" + std::to_string(r()));
        platform::sim::MachineSettings settings;
        settings.administrator = false;
        settings.os = platform::sim::Os::kWin10;
        std::string error;
        machine = platform::sim::Machine::Create(dir, settings, &error);
        emu::DriveConfig config;
        config.serial = kSerial;
        config.mode = 7;
        config.capacitySectors = 1u << 18;
        config.unitSectors = 2048;
        machine->AddDrive(config, {'E', 'F'}, &error);
        auto counting = std::make_unique<CountingHid>(
            std::make_unique<platform::sim::SimPlatform>(dir), kReport);
        os = counting.get();
        platform::Install(std::move(counting));
        SVA_InitAPI(nullptr);
        std::int32_t ready = 0;
        SVA_isReady_HIDmode(&ready);  // switches the drive to its HID identity
        fresh = machine->Drive(kSerial)->state;
    }
    ~Fixture() {
        SVA_CloseAPI();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path() {
        for (const auto& p : platform::Get().hid().EnumerateHidInterfaces()) return p;
        return {};
    }
    // The drive as the first scan left it, listed anew.
    void RestoreAndList() {
        std::string error;
        machine->ModifyDrive(
            kSerial, [this](emu::DriveState& s) { s = fresh; }, &error);
        TokenListInfo tokens[4] = {};
        for (auto& t : tokens) t.size = sizeof(TokenListInfo);
        std::uint32_t count = 4;
        SVA_ListTokens(tokens, &count, nullptr, nullptr, 0);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void Exchange(benchmark::State& state, const std::uint8_t* cdb, int direction, std::uint32_t length,
              double minReports, double minReads) {
    TimedHidExchange(state, Shared(), cdb, direction, length, minReports, minReads);
}

void BM_PageRead512(benchmark::State& state) {
    const std::uint8_t cdb[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    Exchange(state, cdb, kDirIn, 512, 1 + 512 / kPayload + 1, 1);
}
BENCHMARK(BM_PageRead512);

void BM_PageRead528(benchmark::State& state) {
    const std::uint8_t cdb[12] = {0x06, 0x05, 'I', 'N', 'F', 'O'};
    Exchange(state, cdb, kDirIn, 528, 1 + 9 + 1, 1);
}
BENCHMARK(BM_PageRead528);

void BM_WriteMarked64KiB(benchmark::State& state) {
    const std::uint8_t cdb[12] = {0x2A, 0, 0, 0, 0x10, 0, 'P', 0, 128, 'H', 'S', 0};
    Exchange(state, cdb, kDirOut, 65536, 1 + 65536 / kPayload + 1, 1);
}
BENCHMARK(BM_WriteMarked64KiB);

void BM_ResetThroughHid(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        f.RestoreAndList();
        SVA_SetPassword_Hint('E', "secret", 6, "h", 1, 0, nullptr, 0);
        std::string error;
        f.machine->ModifyDrive(
            kSerial,
            [](emu::DriveState& s) {
                s.passwordState = emu::kStateLocked;
                s.attemptCounter = 6;
            },
            &error);
        state.ResumeTiming();
        if (SVA_ResetPassword('E', "SECURE", 1) != SVA_OK) {
            state.SkipWithError("reset failed");
            break;
        }
    }
}
BENCHMARK(BM_ResetThroughHid)->Unit(benchmark::kMillisecond);

void BM_ResizeThroughHid(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        f.RestoreAndList();
        state.ResumeTiming();
        if (SVA_ResizePublicPartition('E', 40 * 2048, "PUBLIC", "SECURE", 1) != SVA_OK) {
            state.SkipWithError("resize failed");
            break;
        }
    }
}
BENCHMARK(BM_ResizeThroughHid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
