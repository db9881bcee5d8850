// The backends the scenarios run on, for every test program: the simulated
// machine, and the Linux backend over a umockdev testbed whose drives are the
// simulated machine's. A suite names its backends where its fixture is defined,
// so that a reader sees them without looking for its instantiation:
//
//   class ResizeTest : public OnSimulatedAndLinux<SdkFixture> { ... };
//   INSTANTIATE_ON_BACKENDS(ResizeTest);  // Backends/ResizeTest.Case/Simulated and /Linux
//
//   class FrameTest : public OnSimulatedOnly<SdkFixture> {};
//
// A suite with cases of its own names their types after the fixture; its
// parameter is then std::tuple<Backend, Cases...> and it combines its cases
// with BackendsOf<Suite>() in its own INSTANTIATE_TEST_SUITE_P.
//
// The fixture (SdkFixture, hidtest::HidMachine) reads the backend from
// UsedBackend(), which only these two give, so a suite without a mark does not
// compile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

enum class Backend { kSimulated, kLinux };

// The backend's part of a test's name.
inline std::string BackendName(Backend backend) {
    return backend == Backend::kLinux ? "Linux" : "Simulated";
}

// The backends of a suite on the simulated machine and Linux that this host
// runs: the testbed needs Linux, so other hosts run the simulated machine only.
inline std::vector<Backend> HostBackends() {
#ifdef _WIN32
    return {Backend::kSimulated};
#else
    return {Backend::kSimulated, Backend::kLinux};
#endif
}

namespace backends_detail {
template <class... Cases>
struct Param {
    using Type = std::tuple<Backend, Cases...>;
};
template <>
struct Param<> {
    using Type = Backend;
};
}  // namespace backends_detail

// Every case once on each backend this host has.
template <class Fixture, class... Cases>
class OnSimulatedAndLinux
    : public Fixture,
      public ::testing::WithParamInterface<typename backends_detail::Param<Cases...>::Type> {
public:
    static std::vector<Backend> Backends() { return HostBackends(); }

protected:
    Backend UsedBackend() const final {
        if constexpr (sizeof...(Cases) == 0) {
            return this->GetParam();
        } else {
            return std::get<0>(this->GetParam());
        }
    }
};

// Only on the simulated machine, on every host.
template <class Fixture>
class OnSimulatedOnly : public Fixture {
protected:
    Backend UsedBackend() const final { return Backend::kSimulated; }
};

// The backends a suite's mark names that this host runs, as test parameters.
template <class Suite>
auto BackendsOf() {
    return ::testing::ValuesIn(Suite::Backends());
}

#define INSTANTIATE_ON_BACKENDS(suite)                             \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, BackendsOf<suite>(), \
                             [](const auto& info) { return BackendName(info.param); })
