// usbgadget: presents one drive of a simulated machine as a USB device through
// the kernel's raw gadget interface, until it is stopped or the drive leaves
// the bus. After the switch sequence it leaves the bus and comes back with its
// HID identity by executing itself anew.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/TimeScale.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimUsbBus.h"
#include "tools/usbgadget/DriveGadget.h"
#include "tools/usbgadget/RawGadgetPort.h"

namespace {

constexpr char kRawGadgetNode[] = "/dev/raw-gadget";
// How often the tool looks whether the drive was pulled from the machine.
constexpr auto kPlugCheck = std::chrono::milliseconds(200);
// The shortest time off the bus that every host notices as a disconnect.
constexpr int kMinimumAbsenceMs = 200;

std::mutex logMutex;
std::FILE* logFile = nullptr;
std::string logName;

void Log(const std::string& line, bool error = false) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (error) std::fprintf(stderr, "usbgadget: %s\n", line.c_str());
    if (logFile == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::fprintf(logFile, "%02d:%02d:%02d.%03ld [%d] %s: %s\n", local.tm_hour, local.tm_min,
                 local.tm_sec, now.tv_nsec / 1000000, static_cast<int>(::getpid()), logName.c_str(),
                 line.c_str());
    std::fflush(logFile);
}

// Ends the process once no command is half done; the drive's files are always
// whole, so nothing else needs tidying.
[[noreturn]] void Finish(gadget::DriveGadget& drive, int code, const std::string& why) {
    auto lock = drive.Stop();
    Log(why, code != 0);
    std::_Exit(code);
}

// Leaves the bus and comes back as the drive now is: the raw gadget file is
// close-on-exec, so executing the tool anew disconnects it.
[[noreturn]] void Reenumerate(gadget::DriveGadget& drive, std::vector<std::string> args) {
    auto lock = drive.Stop();
    const auto scaled = platform::Scaled(platform::sim::SimUsbBus::kSwitchAbsenceMs);
    const long absence = std::max<long>(
        kMinimumAbsenceMs,
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(scaled).count()));
    args.push_back("--rejoin-after-ms");
    args.push_back(std::to_string(absence));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Log("leaving the bus; back in " + std::to_string(absence) + " ms");
    ::execv("/proc/self/exe", argv.data());
    Log(std::string("cannot execute the tool anew: ") + std::strerror(errno), true);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Presents a drive of a simulated machine (svasim) as a USB device through raw_gadget:\n"
        "mass storage with one LUN per unit, commands answered by the emulated drive, and\n"
        "after the switch sequence its HID identity. Needs root, raw_gadget and a UDC\n"
        "(dummy_hcd). Runs until SIGTERM/SIGINT or until the drive is unplugged.",
        "usbgadget"};
    std::string dir, serial, udc = "dummy_udc.0", logPath;
    bool fullSpeed = false;
    long rejoinAfterMs = 0;
    app.add_option("--machine", dir, "svasim machine directory")->required();
    app.add_option("--drive", serial, "Serial of the drive to present")->required();
    app.add_option("--udc", udc, "USB device controller (dummy_udc.N)")->capture_default_str();
    app.add_flag("--full-speed", fullSpeed,
                 "Run at full speed (the drive must have full-speed pipes; dummy_hcd "
                 "is_high_speed=0)");
    app.add_option("--log", logPath, "Append what happens on the bus to FILE");
    app.add_option("--rejoin-after-ms", rejoinAfterMs)->group("");
    CLI11_PARSE(app, argc, argv);

    logName = serial;
    if (!logPath.empty()) {
        logFile = std::fopen(logPath.c_str(), "a");
        if (logFile == nullptr) {
            Log("cannot open log " + logPath + ": " + std::strerror(errno), true);
            return 1;
        }
    }
    // The signals are taken by one thread, so that no other is cut short.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!platform::sim::IsMachineDirectory(dir)) {
        Log(dir + " is not a simulated machine (make one with svasim init)", true);
        return 1;
    }
    platform::sim::SimPlatform machine(dir);
    gadget::DriveGadget drive(machine, serial, [](const std::string& line) { Log(line); });
    std::string error;
    if (!drive.Attach(&error)) {
        Log(error, true);
        return 1;
    }
    if (fullSpeed && drive.HighSpeed()) {
        Log("drive " + serial +
                " has high-speed pipes; --full-speed needs a drive added with "
                "svasim add-drive --full-speed",
            true);
        return 1;
    }
    if (rejoinAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rejoinAfterMs));
    auto port = gadget::RawGadgetPort::Open(kRawGadgetNode, udc, drive.HighSpeed(), &error);
    if (!port) {
        Log(error, true);
        return 1;
    }
    drive.Bind(*port);
    Log(std::string("on ") + udc + (drive.HighSpeed() ? " at high speed" : " at full speed") +
        (drive.HidIdentity() ? " with its HID identity" : ""));

    std::vector<std::string> args(argv, argv + argc);
    for (auto it = args.begin(); it != args.end();) {
        if (*it == "--rejoin-after-ms" && it + 1 != args.end())
            it = args.erase(it, it + 2);
        else if (it->rfind("--rejoin-after-ms=", 0) == 0)
            it = args.erase(it);
        else
            ++it;
    }

    std::thread([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        Finish(drive, 0, std::string("stopped by ") + strsignal(signal));
    }).detach();
    std::thread([&] {
        for (;;) {
            std::this_thread::sleep_for(kPlugCheck);
            if (!drive.StillPlugged()) Finish(drive, 0, "the drive was unplugged: off the bus");
        }
    }).detach();
    std::thread([&] {
        while (drive.ServeCommand() == gadget::Next::kContinue) {
        }
        Finish(drive, 0, "the drive left the bus");
    }).detach();
    std::thread([&] {
        gadget::Bytes report;
        while (drive.TakeInput(&report, true)) {
            const int r = port->EpWrite(drive.InterruptInHandle(), report, false);
            if (r < 0) Log("interrupt IN: error " + std::to_string(-r) + "; report dropped");
        }
    }).detach();

    for (;;) {
        gadget::GadgetEvent event;
        const int r = port->FetchEvent(&event);
        if (r == -EINTR) continue;
        if (r < 0) Finish(drive, 1, std::string("raw gadget: ") + std::strerror(-r));
        switch (drive.OnEvent(event)) {
            case gadget::Next::kContinue:
                break;
            case gadget::Next::kReenumerate:
                Reenumerate(drive, args);
            case gadget::Next::kLeave:
                Finish(drive, 0, "the drive left the bus");
        }
    }
}
