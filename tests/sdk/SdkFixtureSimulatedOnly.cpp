// The fixture on a host without the Linux backend: the simulated machine only,
// so nothing here is ever reached.
#include "SdkFixture.h"

struct SdkFixture::LinuxBed {};

SdkFixture::SdkFixture() = default;
SdkFixture::~SdkFixture() = default;

void SdkFixture::StartLinuxBed() {
    ADD_FAILURE() << "no Linux backend on this host";
}
void SdkFixture::StopLinuxBed() {}
void SdkFixture::AddToLinuxBed(const std::string&) {}
std::string SdkFixture::LinuxChildEnvironment() const {
    return {};
}
umockdev_harness::Testbed* SdkFixture::LinuxTestbed() const {
    return nullptr;
}
int SdkFixture::LinuxHeldLocks() const {
    return -1;
}
