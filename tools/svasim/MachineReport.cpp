/*
 * Reads the state of a simulated machine into a JSON report and turns such a report into text for
 * people. DescribeMachine is the only part that touches the machine; RenderMachine works from the
 * JSON alone, so both forms of output show the same data. The helpers before them put state bytes,
 * hints and faults into printable form. Faults pass through two of these in turn: DescribeFault
 * makes the JSON, FaultText the sentence.
 */
#include "tools/svasim/MachineReport.h"

#include <cstdio>
#include <sstream>

#include "emulator/DriveLayout.h"

namespace svasim {

using nlohmann::json;

namespace {

// A byte that none of the cases covers is shown as its value instead of being refused: 0x1F would
// come out as "1Fh".
std::string PasswordStateName(std::uint8_t state) {
    switch (state) {
        case emu::kStateNoPassword:
            return "none";
        case emu::kStateLocked:
            return "locked";
        case emu::kStateOpen:
            return "open";
        // A second state value that also means no password; the byte in the text keeps the two
        // apart in the report.
        case emu::kStateNoPasswordAlt:
            return "none (A3h)";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02Xh", state);
    return text;
}

// Hints are bytes the host chose; shown printable, the rest as \xNN.
std::string Printable(const std::string& bytes) {
    std::string out;
    // The bytes must be unsigned: as a negative char, 0xE9 would be widened to FFFFFFE9 by the %X
    // below and no longer fit esc.
    for (unsigned char c : bytes) {
        // The backslash is escaped too, so that each \x in the result is an escape and not text
        // from the hint. The bytes 61 5C 0A become a\x5C\x0A. The result is plain ASCII and
        // therefore valid in JSON.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

// FaultText compares against "status", "transport" and "hardware", so these words must change in
// both places. The question mark answers a value outside the enumeration.
const char* FaultKindName(emu::Fault::Kind kind) {
    switch (kind) {
        case emu::Fault::Kind::kStatus:
            return "status";
        case emu::Fault::Kind::kTransportError:
            return "transport";
        case emu::Fault::Kind::kHardware:
            return "hardware";
        case emu::Fault::Kind::kUnplug:
            return "unplug";
        case emu::Fault::Kind::kHidNoAnswer:
            return "hid-no-answer";
        case emu::Fault::Kind::kHidShortStatus:
            return "hid-short-status";
    }
    return "?";
}

// The status and sense keys exist only for a status fault, and platformError only for a transport
// fault. FaultText reads them under the same conditions; a key made conditional here must be so
// there.
json DescribeFault(const emu::Fault& f) {
    json j = {{"kind", FaultKindName(f.kind)}, {"nthCommand", f.nthCommand}, {"opcode", f.opcode}};
    if (f.kind == emu::Fault::Kind::kStatus) {
        j["status"] = f.status;
        j["sense"] = {f.sense[0], f.sense[1], f.sense[2]};
    }
    if (f.kind == emu::Fault::Kind::kTransportError) j["platformError"] = f.platformError;
    return j;
}

// Builds one phrase from what fails, on which opcode and when. Status 2, sense 4,68,0, opcode 40
// and nthCommand 3 give "complete with status 02h sense 4/44/00 on opcode 28h at matching command
// 3 from now".
std::string FaultText(const json& f) {
    std::ostringstream out;
    const std::string kind = f["kind"].get<std::string>();
    // The longest status text, with byte values throughout, has 39 characters.
    char hex[48];
    if (kind == "status") {
        std::snprintf(hex, sizeof hex, "complete with status %02Xh sense %X/%02X/%02X",
                      f["status"].get<int>(), f["sense"][0].get<int>(), f["sense"][1].get<int>(),
                      f["sense"][2].get<int>());
        out << hex;
    } else if (kind == "transport") {
        out << "transport error " << f["platformError"].get<std::uint32_t>();
    } else if (kind == "hardware") {
        out << "hardware error (C0h)";
    } else {
        // Unplugging and the two HID faults carry no values of their own, so the kind is the whole
        // text.
        out << kind;
    }
    const int opcode = f["opcode"].get<int>();
    const int nth = f["nthCommand"].get<int>();
    // A negative opcode stands for a fault not tied to one and prints nothing. Zero is a real
    // opcode, hence >= and not >.
    if (opcode >= 0) {
        std::snprintf(hex, sizeof hex, " on opcode %02Xh", opcode);
        out << hex;
    }
    // An nthCommand of 0 means there is no countdown: the fault applies to each command that
    // matches.
    out << (nth > 0 ? " at matching command " + std::to_string(nth) + " from now"
                    : std::string(" on every matching command"));
    return out.str();
}

}  // namespace

json DescribeMachine(platform::sim::Machine& machine) {
    const auto settings = machine.Settings();
    json report;
    report["machine"] = {{"dir", machine.Dir().string()},
                         {"administrator", settings.administrator},
                         {"os", platform::sim::OsName(settings.os)}};
    // Set before the loop so that a machine without drives reports [] and the key still exists for
    // RenderMachine. Units, faults, windows and tools are started the same way.
    report["drives"] = json::array();
    for (const auto& drive : machine.Drives()) {
        const emu::DriveState& s = drive.state;
        // Capacity, unit and partition sizes in the report come from this layout, worked out from
        // the drive's state, and not from the raw configuration.
        const emu::DriveLayout layout(s);
        json d = {{"serial", drive.serial},
                  {"plugged", drive.plugged},
                  {"mode", s.config.mode},
                  {"newGeneration", s.config.newGeneration},
                  {"capacitySectors", layout.Total()},
                  {"unitSectors", layout.Unit()},
                  {"passwordState", PasswordStateName(s.passwordState)},
                  {"passwordStateByte", s.passwordState},
                  {"attemptCounter", s.attemptCounter},
                  {"hint", Printable(s.hint)},
                  {"commandCount", s.commandCount},
                  {"volumeLocksRefused", s.volumeLocksRefused},
                  {"usbIdentity", s.hidIdentity ? "hid" : "native"},
                  {"hidLayout", s.config.hidLayout}};
        // Only partitions the drive has get an entry, with their size in sectors as the value.
        for (const char* name : {"public", "secure", "extra"}) {
            const auto region = layout.Partition(name);
            if (region.present) d["partitions"][name] = region.count;
        }
        d["units"] = json::array();
        for (const auto& u : drive.units) {
            // The letter is wrapped in a string because JSON would store a bare char as a number:
            // 69 in place of "E".
            d["units"].push_back(
                {{"slot", u.record.slot},
                 {"letter", std::string(1, u.record.letter)},
                 {"kind", u.record.kind == emu::UnitKind::kCdrom ? "cdrom" : "disk"},
                 {"deviceNumber", u.record.deviceNumber},
                 {"partition", u.view.partition},
                 {"ready", u.view.ready},
                 {"writeProtected", u.view.writeProtected},
                 {"sectors", u.view.sectorCount},
                 {"volumeLocked", u.volumeLocked}});
        }
        d["faults"] = json::array();
        for (const auto& f : s.faults) d["faults"].push_back(DescribeFault(f));
        report["drives"].push_back(d);
    }
    report["windows"] = json::array();
    for (const auto& w : machine.Windows()) {
        report["windows"].push_back(
            {{"id", w.id}, {"title", w.title}, {"closeRequests", w.closeRequests}});
    }
    report["tools"] = json::array();
    for (const auto& t : machine.ToolRuns()) {
        report["tools"].push_back({{"commandLine", t.commandLine},
                                   {"error", t.error},
                                   {"exitCode", t.exitCode},
                                   {"effect", t.effect}});
    }
    report["failedVolumeOpens"] = machine.FailedVolumeOpens();
    return report;
}

// Expects a report as DescribeMachine builds it. Keys are read from a const object without a
// check, so each must be present, and get throws when a value has another type. A key renamed
// there must be renamed here.
std::string RenderMachine(const json& r) {
    std::ostringstream out;
    const auto& m = r["machine"];
    out << "Machine " << m["dir"].get<std::string>() << ": "
        << (m["administrator"].get<bool>() ? "administrator" : "not administrator") << ", "
        << m["os"].get<std::string>() << "\n";
    if (r["drives"].empty()) out << "No drives.\n";
    for (const auto& d : r["drives"]) {
        // A sector has 512 bytes, so 2048 of them make one MiB: 1048576 sectors print as 512 MiB.
        // The division drops the rest, and 3000 sectors print as 1 MiB.
        out << "\nDrive " << d["serial"].get<std::string>() << " ("
            << (d["plugged"].get<bool>() ? "plugged" : "unplugged") << "), mode "
            << d["mode"].get<int>() << (d["newGeneration"].get<bool>() ? ", new generation" : "")
            << ", capacity " << d["capacitySectors"].get<std::uint64_t>() << " sectors ("
            << d["capacitySectors"].get<std::uint64_t>() / 2048 << " MiB), unit "
            << d["unitSectors"].get<std::uint32_t>() << " sectors\n";
        out << "  password: " << d["passwordState"].get<std::string>()
            << ", wrong attempts: " << d["attemptCounter"].get<int>() << ", hint: \""
            << d["hint"].get<std::string>() << "\"\n";
        out << "  usb: " << d["usbIdentity"].get<std::string>() << " identity, HID layout "
            << d["hidLayout"].get<int>() << "\n";
        out << "  partitions:";
        // The JSON object keeps its keys sorted, so partitions print as extra, public, secure,
        // whatever order they were added in.
        for (const auto& [name, sectors] : d["partitions"].items()) {
            out << " " << name << " " << sectors.get<std::uint64_t>() << " sectors ("
                << sectors.get<std::uint64_t>() / 2048 << " MiB)";
        }
        out << "\n";
        // Write protection and a volume lock are mentioned only when set, while readiness is
        // stated either way.
        for (const auto& u : d["units"]) {
            out << "  unit " << u["slot"].get<int>() << "  " << u["letter"].get<std::string>()
                << ":  " << u["kind"].get<std::string>() << "  "
                << u["partition"].get<std::string>()
                << (u["ready"].get<bool>() ? "  ready" : "  not ready")
                << (u["writeProtected"].get<bool>() ? "  write-protected" : "") << "  "
                << u["sectors"].get<std::uint64_t>() << " sectors"
                << (u["volumeLocked"].get<bool>() ? "  volume locked" : "") << "\n";
        }
        if (d["volumeLocksRefused"].get<bool>()) out << "  volume locks refused\n";
        for (const auto& f : d["faults"]) out << "  fault: " << FaultText(f) << "\n";
    }
    out << "\nWindows:" << (r["windows"].empty() ? " none" : "") << "\n";
    for (const auto& w : r["windows"]) {
        out << "  " << w["id"].get<std::uint64_t>() << "  \"" << w["title"].get<std::string>()
            << "\"  close requests: " << w["closeRequests"].get<int>() << "\n";
    }
    out << "Tools run:" << (r["tools"].empty() ? " none" : "") << "\n";
    for (const auto& t : r["tools"]) {
        out << "  \"" << t["commandLine"].get<std::string>() << "\"  ";
        // A tool that could not be started has no exit code worth showing, so its error takes that
        // place.
        if (t["error"].get<std::uint32_t>() != 0) {
            out << "not run (error " << t["error"].get<std::uint32_t>() << ")";
        } else {
            out << "exit " << t["exitCode"].get<std::uint32_t>();
        }
        out << "  " << t["effect"].get<std::string>() << "\n";
    }
    out << "Failed volume opens: " << r["failedVolumeOpens"].get<std::uint64_t>() << "\n";
    return out.str();
}

}  // namespace svasim
