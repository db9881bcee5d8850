// The fixture's Linux half: the Linux backend over a umockdev testbed whose
// drives are the simulated machine's.
#include <dirent.h>
#include <unistd.h>

#include "SdkFixture.h"
#include "TestHost.h"
#include "UmockdevTestbed.h"
#include "UsbTestbed.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxPlatform.h"

namespace fs = std::filesystem;

namespace {
// Enough ports for the drives a scenario attaches.
constexpr int kRootPorts = 15;
// Who sva runs as when it may not use pass-through ("nobody").
constexpr const char* kUnprivileged = "setpriv --reuid=65534 --regid=65534 --clear-groups env ";
}  // namespace

// The testbed and the settings that make the Linux backend find it: its own
// letter map, and a system bus that does not exist (so the volume manager
// finds nothing mounted instead of asking the host's udisks2).
struct SdkFixture::LinuxBed {
    LinuxBed(const fs::path& root, bool onUsb) : drives(root / "machine") {
        testhost::SetEnv("XDG_STATE_HOME", (root / "state").string());
        testhost::SetEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
        bed.SetCommandHandler(drives.Handler());
        if (onUsb) {
            usb = std::make_unique<linuxtest::UsbTestbed>(bed, root / "machine");
            usb->AddRootHub(kRootPorts);
            usb->OpenToEveryUserButSg(true);
        }
    }
    ~LinuxBed() {
        usb.reset();
        testhost::UnsetEnv("XDG_STATE_HOME");
        testhost::UnsetEnv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    umockdev_harness::Testbed bed;
    umockdev_harness::MachineDrives drives;
    // The drives' USB side, when sva is to find them there.
    std::unique_ptr<linuxtest::UsbTestbed> usb;
    int nextPort = 1;
};

SdkFixture::SdkFixture() = default;
SdkFixture::~SdkFixture() = default;

void SdkFixture::StartLinuxBed() {
    linux_ = std::make_unique<LinuxBed>(root_, UserWithoutRights());
    // The user writes the trace and the letter map in the test's folder.
    if (UserWithoutRights()) fs::permissions(root_, fs::perms::all, fs::perm_options::add);
    platform::Install(std::make_unique<platform::linux::LinuxPlatform>());
}

void SdkFixture::StopLinuxBed() {
    // The backend stays installed after the test; the testbed's nodes do not.
    if (auto* host = platform::linux::Current()) host->CloseIdleNodes();
    linux_.reset();
}

void SdkFixture::AddToLinuxBed(const std::string& serial) {
    // The drive's letters go into the user's letter map before it arrives, as
    // if it had been plugged in before.
    umockdev_harness::PresetLetters(root_ / "machine", serial);
    if (linux_->usb) {
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "state")) {
            fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
        }
        fs::permissions(root_ / "state", fs::perms::all, fs::perm_options::add);
        linux_->usb->PlugDrive(serial, "1-" + std::to_string(linux_->nextPort++));
        return;
    }
    for (const auto& spec : linux_->drives.Specs()) {
        if (spec.serial == serial) linux_->bed.AddDrive(spec);
    }
}

std::string SdkFixture::LinuxChildEnvironment() const {
    // UMOCKDEV_DIR, XDG_STATE_HOME and the bus address are inherited.
    return std::string(UserWithoutRights() ? kUnprivileged : "") +
           "LD_PRELOAD=" + umockdev_harness::kPreloadLibrary +
           " ASAN_OPTIONS=verify_asan_link_order=0 SVA_SIM_TIMESCALE=0";
}

umockdev_harness::Testbed* SdkFixture::LinuxTestbed() const {
    return linux_ ? &linux_->bed : nullptr;
}

int SdkFixture::LinuxHeldLocks() const {
    // A held lock is a disk node of the testbed this process keeps open.
    const std::string devDir = (linux_->bed.RootDir() / "dev").string() + "/";
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        const std::string path(target, static_cast<std::size_t>(len));
        if (path.rfind(devDir, 0) == 0 && path.find("/sd", devDir.size() - 1) != std::string::npos)
            ++n;
    }
    closedir(fds);
    return n;
}
