// The timed HID exchange both HID benchmarks run, whatever backend their fixture
// puts under the transport: one command per iteration through a fresh CDeviceIO,
// then the reports and platform reads it took beside the minimum the report sizes
// allow. The fixture gives the interface path (Path()) and a counting platform
// (os, with Reset(), writes, reportsRead and reads).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transport/CDeviceIO.h"

template <class Fixture>
void TimedHidExchange(benchmark::State& state, Fixture& f, const std::uint8_t* cdb, int direction,
                      std::uint32_t length, double minReports, double minReads) {
    const std::string path = f.Path();
    std::vector<std::uint8_t> data(length, 0x5A);
    f.os->Reset();
    for (auto _ : state) {
        CDeviceIO io;
        io.SetHidPath(path.c_str(), path.size() + 1, 1);
        if (io.SendCommand(cdb, direction, data.data(), length, 10) != 0) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    using benchmark::Counter;
    state.counters["reports"] = Counter(static_cast<double>(f.os->writes + f.os->reportsRead) / n);
    state.counters["reads"] = Counter(static_cast<double>(f.os->reads) / n);
    state.counters["minReports"] = Counter(minReports);
    state.counters["minReads"] = Counter(minReads);
}
