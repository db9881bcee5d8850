/*
 * Sends sector writes and fills to one unit of the drive, adding start_ to each address and
 * returning the command's result.
 */
#include "sdk/CommandSectorWriter.h"

#include <algorithm>

namespace sva {
namespace {
// WRITE(10) carries a 16-bit count; the formatter's chunks are far smaller.
constexpr std::uint32_t kMaxWriteSectors = 0xFFFF;
}  // namespace

int CommandSectorWriter::Write(std::uint32_t lba, std::uint32_t count, const std::uint8_t* data) {
    while (count > 0) {
        // A count of 70000 goes out as 65535 and then 4465 sectors, so the 16-bit cast below loses
        // nothing.
        const std::uint32_t n = std::min(count, kMaxWriteSectors);
        if (int rc = cmd_.WriteMarked(start_ + lba, static_cast<std::uint16_t>(n), data, unit_)) {
            return rc;
        }
        lba += n;
        count -= n;
        data += std::size_t{n} * 512;
    }
    return 0;
}

int CommandSectorWriter::Fill(std::uint32_t lba, std::uint32_t count) {
    return cmd_.FillSectors(start_ + lba, count, unit_);
}

}  // namespace sva
