// Commands each SDK operation sends, counted from the command trace, beside the
// number its algorithm prescribes for a clean run on a mode-7 drive in
// pass-through. Readiness polls (TEST UNIT READY, REQUEST SENSE) are counted
// apart: how many the algorithm sends depends on the drive's answers (a unit
// attention after the secure side appears, NOT READY while it is locked).
//
// Run by hand: bench_sdk_commands
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "emulator/DriveLayout.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"
#include "sdk/FatLayout.h"
#include "sdk/sva.h"
#include "transport/CdbTrace.h"

namespace {

namespace fs = std::filesystem;
const std::string kSerial = "BENCHCMD";

// Commands FormatVolume sends for a unit of `sectors` on an older drive:
// both FATs and the root in 64-sector writes, the boot region (twice for
// FAT32, after reading page 0 and page RD) and the partition-table track.
std::uint64_t FormatCommands(std::uint64_t sectors) {
    const auto l = sva::ComputeFatLayout(static_cast<std::uint32_t>(sectors), {0, 2048});
    const auto chunks = [](std::uint32_t n) { return (n + 63) / 64; };
    std::uint64_t n = 2 * chunks(l->sectorsPerFat) + chunks(l->rootDirSectors) + 1 + 1;
    if (l->type == sva::FatType::kFat32) n += 1 + 2;
    return n;
}

struct Fixture {
    fs::path dir;
    std::unique_ptr<platform::sim::Machine> machine;
    emu::DriveState fresh;

    Fixture() {
        setenv("SVA_SIM_TIMESCALE", "0", 1);
        std::random_device r;
        dir = fs::temp_directory_path() / ("sva-bench-cmd-" + std::to_string(r()));
        std::string error;
        machine = platform::sim::Machine::Create(dir, platform::sim::MachineSettings{}, &error);
        emu::DriveConfig config;
        config.serial = kSerial;
        config.mode = 7;
        config.capacitySectors = 1u << 18;
        config.unitSectors = 2048;
        machine->AddDrive(config, {'E', 'F'}, &error);
        fresh = machine->Drive(kSerial)->state;
        platform::UseSimulatedMachine(dir);
        SVA_InitAPI(nullptr);
        TokenListInfo tokens[4];
        for (auto& t : tokens) t = TokenListInfo{sizeof t, {}, 0, 0, 0, 0};
        std::uint32_t count = 4;
        SVA_ListTokens(tokens, &count, nullptr, nullptr, 0);
    }
    ~Fixture() {
        SVA_CloseAPI();
        machine.reset();
        fs::remove_all(dir);
    }
    emu::DriveState State() { return machine->Drive(kSerial)->state; }
    void Restore(const emu::DriveState& s) {
        std::string error;
        machine->ModifyDrive(
            kSerial, [&](emu::DriveState& d) { d = s; }, &error);
    }
    std::uint64_t Sectors(const std::string& partition) {
        return emu::DriveLayout(State()).Partition(partition).count;
    }
    // Commands the operation sent: all of them, and the readiness polls among them.
    std::pair<int, int> Traced(const std::function<int()>& op) {
        const fs::path trace = dir / "trace.log";
        fs::remove(trace);
        SetTraceFile(trace.string());
        op();
        SetTraceFile("");
        std::ifstream in(trace);
        int n = 0;
        int polls = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            if (line.find("cdb 00 ") != std::string::npos ||
                line.find("cdb 03 ") != std::string::npos) {
                ++polls;
            }
        }
        return {n, polls};
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

// Brings the drive into the state the operation starts from.
using Prepare = std::function<void(Fixture&)>;
void NoPassword(Fixture& f) {
    f.Restore(f.fresh);
}
void Open(Fixture& f) {
    f.Restore(f.fresh);
    SVA_SetPassword_Hint('E', "secret", 6, "", 0, 0, nullptr, 0);
}
void Locked(Fixture& f) {
    Open(f);
    SVA_Logout('E', "secret", 6, 1);
}

void Measure(benchmark::State& state, const Prepare& prepare, const std::function<int()>& op,
             const std::function<std::uint64_t(Fixture&)>& prescribed) {
    Fixture& f = TheFixture();
    std::pair<int, int> traced;
    std::uint64_t expected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(f);
        expected = prescribed(f);
        state.ResumeTiming();
        traced = f.Traced(op);
    }
    state.counters["sent"] = traced.first;
    state.counters["polls"] = traced.second;
    state.counters["sent_less_polls"] = traced.first - traced.second;
    state.counters["prescribed"] = static_cast<double>(expected);
}

void BM_Login(benchmark::State& s) {
    // page INFO, page 0, state, password, state
    Measure(
        s, Locked, [] { return SVA_Login('E', "secret", 6); }, [](Fixture&) { return 5; });
}
void BM_Logout(benchmark::State& s) {
    // page INFO, page 0, page RD, state, password, state
    Measure(
        s, Open, [] { return SVA_Logout('E', "secret", 6, 0); }, [](Fixture&) { return 6; });
}
void BM_SetPassword(benchmark::State& s) {
    // state, capacity, password block, state
    Measure(
        s, NoPassword, [] { return SVA_SetPassword_Hint('E', "secret", 6, "h", 1, 0, nullptr, 1); },
        [](Fixture&) { return 4; });
}
void BM_ChangePassword(benchmark::State& s) {
    // page INFO, page 0, state, password block, state
    Measure(
        s, Locked, [] { return SVA_ChangePassword_Hint('E', "secret", 6, "other", 5, "h", 1); },
        [](Fixture&) { return 5; });
}
void BM_DisablePassword(benchmark::State& s) {
    Measure(
        s, Locked, [] { return SVA_DisablePassword('E', "secret", 6); },
        [](Fixture&) { return 5; });
}
void BM_ResetPassword(benchmark::State& s) {
    // pages 2, state, write protection, erase, default password on, state,
    // default password off, state, capacity, the format, refresh.
    Measure(
        s, Locked, [] { return SVA_ResetPassword('E', "SECURE", 1); },
        [](Fixture& f) { return 11 + FormatCommands(f.Sectors("secure")); });
}
void BM_ResizePublicPartition(benchmark::State& s) {
    // pages 2, page RD (unit), state, write protection of both units and of the
    // page, the capacity (page RD and page INFO again), the reserved size; the
    // two wipes; the new boundary; the two formats; refresh.
    Measure(
        s, NoPassword,
        [] { return SVA_ResizePublicPartition('E', 40 * 2048, "PUBLIC", "SECURE", 1); },
        [](Fixture& f) {
            const std::uint64_t usable = emu::DriveLayout(f.State()).Usable();
            const std::uint64_t newPublic = 40 * 2048;
            return 12 + FormatCommands(f.Sectors("secure")) + FormatCommands(f.Sectors("public")) +
                   FormatCommands(usable - newPublic) + FormatCommands(newPublic);
        });
}

BENCHMARK(BM_Login)->Iterations(3);
BENCHMARK(BM_Logout)->Iterations(3);
BENCHMARK(BM_SetPassword)->Iterations(3);
BENCHMARK(BM_ChangePassword)->Iterations(3);
BENCHMARK(BM_DisablePassword)->Iterations(3);
BENCHMARK(BM_ResetPassword)->Iterations(3);
BENCHMARK(BM_ResizePublicPartition)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
