// One information page read on a real sg node: through the command object and the
// Linux backend (letter → unit → sg node → SG_IO), against a bare SG_IO ioctl of
// the same CDB on the same node. Made for the kernel test bed's guest, where the
// drive is the emulated one on a real USB bus; it works on any of our drives.
//     bench_kernel_pageread [ROUNDS]
// prints one line: rounds, then the mean microseconds of a page read each way.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/LinuxPlatform.h"
#include "sdk/command/CSCSIFunction.h"
#include "transport/CdbTrace.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point start, int rounds) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

// The CDB and length of the last command a trace file holds.
bool LastTracedCommand(const std::string& path, std::uint8_t cdb[12], std::uint32_t* length) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    std::istringstream words(last.substr(last.find(" cdb ") + 5));
    for (int i = 0; i < 12; ++i) {
        unsigned byte = 0;
        if (!(words >> std::hex >> byte)) return false;
        cdb[i] = static_cast<std::uint8_t>(byte);
    }
    std::string word;
    while (words >> word && word != "len") {
    }
    return static_cast<bool>(words >> std::dec >> *length);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds <= 0) return 2;
    platform::Install(std::make_unique<platform::linux::LinuxPlatform>());
    const auto units = platform::linux::Current()->Units();
    if (units.empty() || units.back().unit.sgNode.empty()) {
        std::fprintf(stderr, "bench_kernel_pageread: no drive with an sg node\n");
        return 1;
    }
    const auto& unit = units.back();
    CSCSIFunction fn;
    fn.SetDriveOrHandle(unit.letter, 0);
    std::uint8_t page[528];

    // One read traced, so that the bare side sends exactly the command the stack sent.
    const std::string trace = "/tmp/bench_kernel_pageread.trace";
    std::remove(trace.c_str());
    SetTraceFile(trace);
    const int first = fn.ReadInfoPage("INFO", page);
    SetTraceFile("");
    std::uint8_t cdb[12];
    std::uint32_t length = 0;
    if (first != 0 || !LastTracedCommand(trace, cdb, &length)) {
        std::fprintf(stderr, "bench_kernel_pageread: the page read failed (%d)\n", first);
        return 1;
    }

    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (fn.ReadInfoPage("INFO", page) != 0) return 1;
    }
    const double stack = MicrosSince(start, rounds);

    const int fd = ::open(unit.unit.sgNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    std::vector<std::uint8_t> data(length);
    std::uint8_t sense[32];
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        sg_io_hdr_t hdr{};
        hdr.interface_id = 'S';
        hdr.cmd_len = 12;
        hdr.cmdp = cdb;
        hdr.dxfer_direction = SG_DXFER_FROM_DEV;
        hdr.dxferp = data.data();
        hdr.dxfer_len = length;
        hdr.sbp = sense;
        hdr.mx_sb_len = sizeof sense;
        hdr.timeout = 5000;
        if (::ioctl(fd, SG_IO, &hdr) != 0 || hdr.status != 0) return 1;
    }
    const double bare = MicrosSince(start, rounds);
    ::close(fd);
    std::printf("rounds %d stack_us %.0f bare_us %.0f\n", rounds, stack, bare);
    return 0;
}
