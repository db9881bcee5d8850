// svasim: makes and changes simulated machines and their emulated drives.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "emulator/DriveState.h"
#include "platform/Platform.h"
#include "platform/sim/SimHidDevices.h"
#include "platform/sim/SimMachine.h"
#include "tools/svasim/MachineReport.h"
#include "tools/svasim/Options.h"

namespace {

// Returns the exit status 1, so that a Run function can report and leave in one statement.
int Error(const std::string& text) {
    std::cerr << "svasim: error: " << text << "\n";
    return 1;
}

// Prints the reason itself when the machine cannot be opened; callers only test for null and
// return 1, without a second message. The caller owns the result.
std::unique_ptr<platform::sim::Machine> OpenMachine(const std::string& dir) {
    std::string error;
    auto machine = platform::sim::Machine::Open(dir, &error);
    if (!machine) Error(error);
    return machine;
}

struct InitArgs {
    std::string dir, os = "win7";
    bool nonAdmin = false;
};

int RunInit(const InitArgs& a) {
    platform::sim::MachineSettings settings;
    settings.administrator = !a.nonAdmin;
    // Dereferenced without a test: the check on --os in main lets through only xp, win7 and win10,
    // and the default is one of them. A name added to that list must also be known to ParseOs.
    settings.os = *platform::sim::ParseOs(a.os);
    std::string error;
    if (!platform::sim::Machine::Create(a.dir, settings, &error)) return Error(error);
    return 0;
}

// The defaults are what remains when an option is not given. An empty unit or letters means
// exactly that, and so does -1 for writeProtect, since the option itself takes only 0 to 7.
struct AddDriveArgs {
    std::string dir, serial, capacity, unit, rd = "a5", oem = "FF01", inquiry = "pmap", letters;
    int mode = 7, hidLayout = 1, writeProtect = -1;
    bool newGeneration = false, logoutWithoutPassword = false, usbSerialBlank = false;
    bool fullSpeed = false;
};

// Checks and converts all option values before the machine is opened, so a mistyped one ends the
// command without touching the machine.
int RunAddDrive(const AddDriveArgs& a) {
    emu::DriveConfig config;
    config.serial = a.serial;
    config.mode = a.mode;
    // In 512-byte sectors: 8G becomes 16777216.
    const auto capacity = svasim::ParseSectors(a.capacity);
    if (!capacity) return Error("--capacity " + a.capacity + ": not a size (512M, 8G, 2048s)");
    config.capacitySectors = *capacity;
    if (!a.unit.empty()) {
        const auto unit = svasim::ParseSectors(a.unit);
        // The configuration holds the unit in 32 bits, so a larger count is refused here before
        // the cast could cut it. Without --unit the field keeps the default of DriveConfig.
        if (!unit || *unit > 0xFFFFFFFFu) return Error("--unit " + a.unit + ": not a size");
        config.unitSectors = static_cast<std::uint32_t>(*unit);
    }
    // Whatever is not b5 or a5-zoned becomes kA5. The check on --rd admits just the three names,
    // so a new layout needs a branch here as well as a name there.
    config.rdLayout = a.rd == "b5"         ? emu::RdLayout::kB5
                      : a.rd == "a5-zoned" ? emu::RdLayout::kA5Zoned
                                           : emu::RdLayout::kA5;
    config.newGeneration = a.newGeneration;
    const auto oem = svasim::ParseHex(a.oem, 0xFFFF);
    if (!oem) return Error("--oem " + a.oem + ": not a 16-bit hexadecimal number");
    config.oemCode = static_cast<std::uint16_t>(*oem);
    static const std::map<std::string, emu::InquiryVariant> inquiries = {
        {"pmap", emu::InquiryVariant::kPmap},
        {"bnand", emu::InquiryVariant::kBnand},
        {"ffap", emu::InquiryVariant::kFfap},
        {"pmap-short", emu::InquiryVariant::kPmapShort},
        {"none", emu::InquiryVariant::kNone}};
    // at() throws for an unknown name. The check on --inquiry lists the same five names as the
    // map, and the two must stay in step.
    config.inquiry = inquiries.at(a.inquiry);
    config.hidLayout = a.hidLayout;
    config.writeProtectSlot = a.writeProtect;
    config.logoutWithoutPassword = a.logoutWithoutPassword;
    config.usbSerialBlank = a.usbSerialBlank;
    // The option names the exception: a drive is high-speed unless --full-speed is given.
    config.highSpeed = !a.fullSpeed;
    std::vector<char> letters;
    if (!a.letters.empty()) {
        const auto parsed = svasim::ParseLetters(a.letters);
        if (!parsed) return Error("--letters " + a.letters + ": give letters like E,F");
        letters = *parsed;
    }
    auto machine = OpenMachine(a.dir);
    if (!machine) return 1;
    std::string error;
    // Without --letters the list is empty here; ParseLetters itself never returns an empty one.
    if (!machine->AddDrive(config, letters, &error)) return Error(error);
    return 0;
}

int RunShow(const std::string& dir, bool asJson) {
    auto machine = OpenMachine(dir);
    if (!machine) return 1;
    const auto report = svasim::DescribeMachine(*machine);
    if (asJson) {
        // Paths and window titles may hold bytes that are not valid UTF-8. By default dump would
        // throw on them; here they are replaced by U+FFFD and the report still comes out.
        std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << svasim::RenderMachine(report);
    }
    return 0;
}

// Serves both plug and unplug; main registers the two names with the matching value of plugged.
int RunPlug(const std::string& dir, const std::string& serial, bool plugged) {
    auto machine = OpenMachine(dir);
    if (!machine) return 1;
    std::string error;
    if (!machine->SetPlugged(serial, plugged, &error)) return Error(error);
    return 0;
}

int RunWindow(const std::string& dir, const std::string& action, const std::string& title) {
    auto machine = OpenMachine(dir);
    if (!machine) return 1;
    if (action == "add") {
        // TITLE is optional on the command line because list has no use for it, so add must ask
        // for it here.
        if (title.empty()) return Error("window add needs a TITLE");
        const auto id = machine->AddWindow(title);
        if (id == 0) return Error("cannot write the machine's windows");
        // Only the bare id goes to standard output, so that a script can pick it up. Zero is not
        // an id but the sign of a failure.
        std::cout << id << "\n";
        return 0;
    }
    // Reached for list, the only other action the command line admits.
    for (const auto& w : machine->Windows()) {
        std::cout << w.id << "  \"" << w.title << "\"  close requests: " << w.closeRequests << "\n";
    }
    return 0;
}

int RunExport(const std::string& dir, const std::string& serial, const std::string& partition,
              const std::string& file) {
    auto machine = OpenMachine(dir);
    if (!machine) return 1;
    std::string error;
    if (!machine->ExportPartition(serial, partition, file, &error)) return Error(error);
    return 0;
}

// Status, sense and opcode stay text until RunFault parses them as hexadecimal: the default sense
// "4,44,0" is the bytes 04h, 44h and 00h. An nth of 0 and an empty opcode mean not given.
struct FaultArgs {
    std::string dir, serial, kind, opcode, status = "2", sense = "4,44,0";
    int nth = 0;
    bool every = false;
    std::uint32_t platformError = 31;
};

// Turns the kind into a function that changes the drive's state and passes it to ModifyDrive at
// the end. Bad option values return before that call, so they leave the drive as it was.
int RunFault(const FaultArgs& a) {
    auto machine = OpenMachine(a.dir);
    if (!machine) return 1;
    std::function<void(emu::DriveState&)> change;
    // Undoes both sorts of trouble this command can set up: the list of faults and the separate
    // flag for refused volume locks.
    if (a.kind == "clear") {
        change = [](emu::DriveState& s) {
            s.faults.clear();
            s.volumeLocksRefused = false;
        };
    } else if (a.kind == "refuse-locks" || a.kind == "allow-locks") {
        const bool refuse = a.kind == "refuse-locks";
        change = [refuse](emu::DriveState& s) { s.volumeLocksRefused = refuse; };
    } else {
        emu::Fault fault;
        static const std::map<std::string, emu::Fault::Kind> kinds = {
            {"status", emu::Fault::Kind::kStatus},
            {"transport", emu::Fault::Kind::kTransportError},
            {"hardware", emu::Fault::Kind::kHardware},
            {"unplug", emu::Fault::Kind::kUnplug},
            {"hid-no-answer", emu::Fault::Kind::kHidNoAnswer},
            {"hid-short-status", emu::Fault::Kind::kHidShortStatus}};
        // Clear and the two lock kinds were handled above, so the map needs only the other six
        // names from the check on KIND. A name missing here would make at() throw.
        fault.kind = kinds.at(a.kind);
        // A fault with neither a count nor an opcode would hit all commands, so that has to be
        // asked for with --every. An opcode alone is enough and matches each command that carries
        // it.
        if (a.nth == 0 && a.opcode.empty() && !a.every) {
            return Error("say which commands: --nth N, --opcode X, or --every");
        }
        if (a.nth != 0 && a.every) return Error("--nth and --every exclude each other");
        // Zero, left when --nth is not given, means each matching command; 3 means the third from
        // now.
        fault.nthCommand = a.nth;
        if (!a.opcode.empty()) {
            const auto opcode = svasim::ParseHex(a.opcode, 0xFF);
            if (!opcode) return Error("--opcode " + a.opcode + ": not a hexadecimal byte");
            fault.opcode = static_cast<int>(*opcode);
        }
        // Status, sense and platform error are filled in for all six kinds, mostly from the
        // defaults. A malformed --status is therefore refused even for an unplug fault, which does
        // not show it in the report.
        const auto status = svasim::ParseHex(a.status, 0xFF);
        if (!status) return Error("--status " + a.status + ": not a hexadecimal byte");
        fault.status = static_cast<std::uint8_t>(*status);
        const auto sense = svasim::ParseHexList(a.sense, 3);
        if (!sense) return Error("--sense " + a.sense + ": give KEY,ASC,ASCQ in hexadecimal");
        // ParseHexList was asked for exactly three values, so these indexes exist.
        fault.sense = {(*sense)[0], (*sense)[1], (*sense)[2]};
        fault.platformError = a.platformError;
        // Captures the fault by value, because the local is gone when ModifyDrive calls the
        // function. The fault is added to those already set; only clear removes them.
        change = [fault](emu::DriveState& s) { s.faults.push_back(fault); };
    }
    std::string error;
    if (!machine->ModifyDrive(a.serial, change, &error)) return Error(error);
    return 0;
}

// Holds the named mutex of a drive's HID interface, as another program using
// the drive would, for `seconds` of real time.
int RunHoldHidMutex(const std::string& dir, const std::string& serial, int seconds) {
    // Opened only to report an unusable directory with the usual message; the object is dropped at
    // once, before the same directory becomes the platform's machine.
    if (!OpenMachine(dir)) return 1;
    platform::UseSimulatedMachine(dir);
    platform::Sync& sync = platform::Get().sync();
    std::string path;
    for (const std::string& p : platform::Get().hid().EnumerateHidInterfaces()) {
        // The interface is found by the serial its path carries; if several matched, the last
        // would be taken. An empty path afterwards means none did.
        if (platform::sim::SimHidDevices::SerialOfPath(p) == serial) path = p;
    }
    if (path.empty()) return Error(serial + " shows no HID interface");
    // The mutex is named after the part of the path behind the last backslash, so a path ending in
    // \abc gives "abc". Without a backslash, npos + 1 wraps to 0 and the whole path is used.
    const platform::MutexHandle mutex =
        sync.CreateNamedMutex(path.substr(path.find_last_of('\\') + 1));
    // A timeout of 0 tries once without waiting. Failing to create the mutex gives the same
    // message as finding it held.
    if (!mutex.Valid() || sync.WaitForMutex(mutex, 0) != platform::WaitResult::kSignaled) {
        return Error("the mutex of " + serial + " is held by another process");
    }
    // endl flushes, so a script waiting for this line sees it before the sleep begins and knows
    // that the mutex is taken.
    std::cout << "holding " << path << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Ownership is given up before the handle is closed; closing alone would not release the
    // mutex.
    sync.ReleaseMutex(mutex);
    sync.CloseMutex(mutex);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::OpenClosedStandardStreams();
    CLI::App app{"Makes and changes simulated machines and their emulated drives."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("svasim ") + STRONGBOX_VERSION_TEXT);
    // Set by the callback of the chosen subcommand while app.parse runs, and returned at the end.
    int result = 0;

    // CLI11 writes into these fields through references, and the callback reads them during the
    // parse, so the structs and strings below must live as long as app.
    InitArgs init;
    auto* initCmd = app.add_subcommand("init", "Create a machine in DIR");
    initCmd->add_option("DIR", init.dir, "Machine directory")->required();
    initCmd->add_flag("--non-admin", init.nonAdmin, "The user is not an administrator");
    initCmd->add_option("--os", init.os, "Windows version")
        ->check(CLI::IsMember({"xp", "win7", "win10"}));
    initCmd->callback([&] { result = RunInit(init); });

    AddDriveArgs add;
    auto* addCmd = app.add_subcommand("add-drive", "Attach a drive fresh from the factory");
    addCmd->add_option("DIR", add.dir, "Machine directory")->required();
    addCmd->add_option("--serial", add.serial, "Serial number (letters, digits, '-', '_')")
        ->required();
    addCmd->add_option("--mode", add.mode, "Partition mode (3, 7, 8, 21, ...)")->required();
    addCmd
        ->add_option("--capacity", add.capacity, "Capacity: 512M, 8G or a sector count like 2048s")
        ->required();
    addCmd->add_option("--unit", add.unit,
                       "Partition-size unit (default: chosen from the capacity)");
    addCmd->add_option("--rd", add.rd, "Layout of page RD")
        ->check(CLI::IsMember({"a5", "a5-zoned", "b5"}));
    addCmd->add_flag("--new-generation", add.newGeneration, "Newer controller generation");
    addCmd->add_option("--oem", add.oem, "OEM code in hexadecimal (default FF01)");
    addCmd->add_option("--inquiry", add.inquiry, "Product identification in INQUIRY")
        ->check(CLI::IsMember({"pmap", "bnand", "ffap", "pmap-short", "none"}));
    addCmd->add_option("--hid-layout", add.hidLayout, "HID command-report layout")
        ->check(CLI::IsMember({1, 2}));
    // The range starts at slot 0, which leaves -1 free to mean that no slot is write-protected.
    addCmd->add_option("--write-protect", add.writeProtect, "Unit slot reporting write protection")
        ->check(CLI::Range(0, 7));
    addCmd->add_flag("--usb-serial-blank", add.usbSerialBlank,
                     "Leave the USB serial strings empty (the drive keeps its own serial)");
    addCmd->add_flag("--full-speed", add.fullSpeed, "The drive's pipes are full-speed ones");
    addCmd->add_flag("--logout-without-password", add.logoutWithoutPassword,
                     "The drive logs out without a password");
    addCmd->add_option("--letters", add.letters, "Drive letters per unit, e.g. E,F");
    addCmd->callback([&] { result = RunAddDrive(add); });

    std::string showDir;
    bool showJson = false;
    auto* showCmd =
        app.add_subcommand("show", "Describe the machine, its drives, windows and tools");
    showCmd->add_option("DIR", showDir, "Machine directory")->required();
    showCmd->add_flag("--json", showJson, "As JSON");
    showCmd->callback([&] { result = RunShow(showDir, showJson); });

    std::string plugDir, plugSerial;
    // Registers two subcommands from one body. Both fill the same two strings, which is fine as
    // one run accepts only one of them.
    for (const bool plugged : {false, true}) {
        auto* cmd = app.add_subcommand(
            plugged ? "plug" : "unplug",
            plugged ? "Plug a drive back in (it powers up locked)" : "Pull a drive out");
        cmd->add_option("DIR", plugDir, "Machine directory")->required();
        cmd->add_option("SERIAL", plugSerial, "Drive serial")->required();
        // plugged is captured by value because the loop variable no longer exists when the
        // callback runs; the strings are taken by reference because they are filled only during
        // the parse.
        cmd->callback([&, plugged] { result = RunPlug(plugDir, plugSerial, plugged); });
    }

    std::string windowDir, windowAction, windowTitle;
    auto* windowCmd = app.add_subcommand("window", "Add a top-level window, or list them");
    windowCmd->add_option("DIR", windowDir, "Machine directory")->required();
    windowCmd->add_option("ACTION", windowAction, "add or list")
        ->required()
        ->check(CLI::IsMember({"add", "list"}));
    windowCmd->add_option("TITLE", windowTitle, "Title of the window to add");
    windowCmd->callback([&] { result = RunWindow(windowDir, windowAction, windowTitle); });

    std::string exportDir, exportSerial, exportPartition, exportFile;
    auto* exportCmd = app.add_subcommand("export", "Write a partition's raw sectors to FILE");
    exportCmd->add_option("DIR", exportDir, "Machine directory")->required();
    exportCmd->add_option("SERIAL", exportSerial, "Drive serial")->required();
    exportCmd->add_option("PARTITION", exportPartition, "public, secure or extra")
        ->required()
        ->check(CLI::IsMember({"public", "secure", "extra"}));
    exportCmd->add_option("FILE", exportFile, "Output file")->required();
    exportCmd->callback(
        [&] { result = RunExport(exportDir, exportSerial, exportPartition, exportFile); });

    FaultArgs fault;
    auto* faultCmd = app.add_subcommand(
        "fault",
        "Inject a fault into a drive. KIND: status (complete with --status/--sense), transport "
        "(platform --error), hardware (vendor state commands answer C0h), unplug, hid-no-answer "
        "(over HID: no status report), hid-short-status (over HID: status report cut short), "
        "refuse-locks, allow-locks, clear (all faults and refused locks)");
    faultCmd->add_option("DIR", fault.dir, "Machine directory")->required();
    faultCmd->add_option("SERIAL", fault.serial, "Drive serial")->required();
    faultCmd->add_option("KIND", fault.kind, "What goes wrong")
        ->required()
        ->check(CLI::IsMember({"status", "transport", "hardware", "unplug", "hid-no-answer",
                               "hid-short-status", "refuse-locks", "allow-locks", "clear"}));
    // Counting starts at 1, so 0 can only mean that --nth was not given; RunFault relies on this.
    faultCmd->add_option("--nth", fault.nth, "Fire at the Nth matching command from now (1 = next)")
        ->check(CLI::Range(1, 1000000000));
    faultCmd->add_option("--opcode", fault.opcode, "Only commands with this opcode (hexadecimal)");
    faultCmd->add_flag("--every", fault.every, "Fire for every matching command and stay");
    faultCmd->add_option("--status", fault.status, "SCSI status in hexadecimal (default 2)");
    faultCmd->add_option("--sense", fault.sense,
                         "Sense KEY,ASC,ASCQ in hexadecimal (default 4,44,0)");
    faultCmd->add_option("--error", fault.platformError,
                         "Platform error of a transport fault (default 31)");
    faultCmd->callback([&] { result = RunFault(fault); });

    std::string holdDir, holdSerial;
    int holdSeconds = 60;
    auto* holdCmd = app.add_subcommand(
        "hold-hid-mutex",
        "Hold the named mutex of a drive's HID interface, as another program would");
    holdCmd->add_option("DIR", holdDir, "Machine directory")->required();
    holdCmd->add_option("SERIAL", holdSerial, "Drive serial")->required();
    // Zero takes the mutex and gives it up at once; the upper limit is one day.
    holdCmd->add_option("SECONDS", holdSeconds, "How long (real seconds, default 60)")
        ->check(CLI::Range(0, 86400));
    holdCmd->callback([&] { result = RunHoldHidMutex(holdDir, holdSerial, holdSeconds); });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string what = e.what();
        // Wrong arguments get the same prefix and exit status 1 as failures inside a command, in
        // place of CLI11's own message and codes.
        return Error(what.empty() ? "bad arguments (see --help)" : what);
    }
    return result;
}
