// The fixture on a host without the Linux backend: the simulated machine only,
// so the testbed's controls are never reached.
#include "HidMachine.h"
#include "platform/Platform.h"

namespace hidtest {

// Where a test asks for the Linux testbed, these members record a failure and return something
// harmless, so a wrongly chosen backend shows up as a failed test. The members that set up or tune
// a backend act on the simulated platform instead.
struct HidMachine::NativeBed {};

HidMachine::HidMachine() = default;
HidMachine::~HidMachine() = default;

namespace {
// ADD_FAILURE does not leave the caller, so each caller goes on to produce its own return value.
void NoTestbed() {
    ADD_FAILURE() << "no Linux testbed on this host";
}
}  // namespace

void HidMachine::StartNativeBed() {
    NoTestbed();
}
void HidMachine::StopNativeBed() {}
void HidMachine::PlugNative(const std::string&) {
    NoTestbed();
}
std::string HidMachine::NativeHidPath(const std::string&) {
    NoTestbed();
    return {};
}
platform::sim::SimPlatform& HidMachine::NativeDriveSide() {
    NoTestbed();
    return *platform::sim::Current();
}

// The backend name is ignored. The machine is put in use first, because the longer wait is set on
// the current simulated platform.
void UseBackendInChild(const std::string&, const std::filesystem::path& machine,
                       bool takeTurnsForLong) {
    platform::UseSimulatedMachine(machine);
    if (takeTurnsForLong) platform::sim::Current()->SetShortestScaledWaitMs(kLongTurnMs);
}
void HidMachine::TakeTurnsForLong() {
    if (platform::sim::SimPlatform* os = platform::sim::Current())
        os->SetShortestScaledWaitMs(kLongTurnMs);
}
void HidMachine::HoldNextAnswer(const std::string&) {
    NoTestbed();
}
void HidMachine::ReleaseHeldReports(const std::string&) {
    NoTestbed();
}
void HidMachine::OpenNodesToEveryUserButSg(bool) {
    NoTestbed();
}
std::string HidMachine::UnprivilegedChildPrefix() const {
    return {};
}
std::uint64_t HidMachine::SgIoCount() const {
    return 0;
}

}  // namespace hidtest
