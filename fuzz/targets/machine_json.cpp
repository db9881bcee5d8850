// The machine's files as another process, an editor or a full disk may leave
// them: machine.json, drives.json and a drive's state.json (the input's three
// parts, split at zero bytes), read by the machine's store, and a drive state
// that loads driven through the emulated firmware's page and capacity answers.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Check.h"
#include "FuzzInput.h"
#include "emulator/EmulatedDrive.h"
#include "platform/sim/MachineStore.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Machine() {
    static const fs::path dir = [] {
        // In memory where the system offers it: every run rewrites the files.
        std::error_code ec;
        const fs::path tmp =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        // libFuzzer may end without running exit handlers: folders of runs
        // whose process is gone are removed here.
        const std::string prefix = "strongbox-fuzz-json-";
        for (const auto& entry : fs::directory_iterator(tmp, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 &&
                ::kill(std::atoi(name.c_str() + prefix.size()), 0) != 0 && errno == ESRCH) {
                fs::remove_all(entry.path(), ec);
            }
        }
        fs::path base = tmp / (prefix + std::to_string(::getpid()));
        fs::create_directories(base / "drives" / "S1");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Machine(), ec);
        });
        return base;
    }();
    return dir;
}

void Put(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Exercise(platform::sim::LoadedDrive& loaded) {
    emu::EmulatedDrive drive(loaded.state, *loaded.storage, 0);
    const auto units = drive.Units();
    static const std::uint8_t kCommands[][12] = {
        {0x06, 0x05},                      // page 0
        {0x06, 0x05, 'I', 'N', 'F', 'O'},  // page INFO
        {0x06, 0x05, 'R', 'D'},            // page RD
        {0x25},                            // READ CAPACITY
        {0x0D, 0, 0, 0, 0x08, 0x00},       // password state
    };
    std::uint8_t answer[528];
    for (std::size_t slot = 0; slot < units.size() && slot < 4; ++slot) {
        for (const auto& cdb : kCommands) {
            (void)drive.Execute(units[slot].slot, cdb, 1, answer, sizeof answer,
                                emu::Via::kPassThrough);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = Machine();
    const fs::path files[] = {dir / "machine.json", dir / "drives.json",
                              dir / "drives" / "S1" / "state.json"};
    std::size_t at = 0;
    for (const fs::path& file : files) {
        const std::size_t from = std::min(at, size);
        std::size_t end = from;
        while (end < size && data[end] != 0) ++end;
        Put(file, data + from, end - from);
        at = end + 1;
    }
    fs::remove(dir / "drives" / "S1" / "image.bin");

    platform::sim::MachineStore store(dir);
    platform::sim::MachineStore::Guard guard(store, false);
    (void)store.Settings();
    const auto [drive, unit] = store.Drives().FindLetter('e');
    FUZZ_CHECK((drive == nullptr) == (unit == nullptr));
    if (platform::sim::LoadedDrive* loaded = store.Drive("S1")) Exercise(*loaded);
    return 0;
}
