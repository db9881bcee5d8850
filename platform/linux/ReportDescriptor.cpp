/*
 * Walks a HID report descriptor item by item and adds up the bits of its input, output and feature
 * reports per report ID. Global items change a running state that the next main item multiplies
 * into bits, and Push and Pop save and restore that state. After the walk, the largest sum of each
 * kind is turned into a byte length. An item cut off by the end stops the walk but keeps the sums
 * so far, while a bad Push or Pop returns at once with all lengths 0.
 */
#include "platform/linux/ReportDescriptor.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace platform::linux {

namespace {

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9, kFeature = 0xB };
enum GlobalTag : std::uint8_t {
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};
constexpr std::uint8_t kLongItem = 0xFE;
// Deeper Push nesting than any real device uses is taken as a broken descriptor.
constexpr std::size_t kMaxPushDepth = 16;

// These values stay in force from one main item to the next until a global item changes them. Push
// copies all three together, so Pop also brings back the earlier report ID.
struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Least significant byte first: the bytes 2C 01 give 0x012C, or 300. A size of 0 gives 0, and size
// must not exceed 4 or the shift would leave the 32 bits.
std::uint32_t Unsigned(const std::uint8_t* data, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return value;
}

// Rounds up to whole bytes and adds the ID byte: 64 bits give 8 + 1 = 9, 65 bits give 9 + 1 = 10.
// The cap keeps the cast to 16 bits from wrapping.
std::uint16_t Bytes(std::uint64_t bits, bool anyReport) {
    if (!anyReport) return 0;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>((bits + 7) / 8 + 1, 0xFFFF));
}

}  // namespace

ReportLengths ParseReportDescriptor(const std::uint8_t* descriptor, std::size_t length) {
    ReportLengths out;
    Globals globals;
    std::vector<Globals> stack;
    // Bits per (main item kind, report ID).
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint64_t> bits;

    std::size_t at = 0;
    while (at < length && descriptor != nullptr) {
        const std::uint8_t prefix = descriptor[at];
        // Tested before the short form is decoded, because 0xFE would also pass as a short item
        // with two data bytes. The byte after the prefix holds the data length, so an item with 5
        // data bytes spans 3 + 5 = 8.
        if (prefix == kLongItem) {
            if (at + 2 >= length) {
                out.malformed = true;
                break;
            }
            at += 3 + descriptor[at + 1];
            continue;
        }
        // A size code of 3 means four bytes. Prefix 0x75, for example, splits into size 1, type 1
        // and tag 7, which is a report size.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const std::uint8_t type = (prefix >> 2) & 3;
        const std::uint8_t tag = prefix >> 4;
        if (at + 1 + size > length) {
            out.malformed = true;
            break;
        }
        const std::uint32_t value = Unsigned(descriptor + at + 1, size);
        at += 1 + size;

        if (type == kGlobal) {
            switch (tag) {
                case kReportSize:
                    globals.reportSize = value;
                    break;
                case kReportCount:
                    globals.reportCount = value;
                    break;
                case kReportId:
                    globals.reportId = static_cast<std::uint8_t>(value);
                    out.numbered = true;
                    break;
                case kPush:
                    if (stack.size() >= kMaxPushDepth) {
                        out.malformed = true;
                        return out;
                    }
                    stack.push_back(globals);
                    break;
                case kPop:
                    if (stack.empty()) {
                        out.malformed = true;
                        return out;
                    }
                    globals = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == kMain && (tag == kInput || tag == kOutput || tag == kFeature)) {
            // Fields of the same kind and ID add up: three of 1 bit and one of 5 bits make 8. The
            // product is formed in 64 bits since two 32-bit factors can exceed 32.
            bits[{tag, globals.reportId}] +=
                static_cast<std::uint64_t>(globals.reportSize) * globals.reportCount;
        }
    }

    // Reports with different IDs are not summed, as each is sent by itself: with 24 bits under one
    // ID and 64 under another, 64 counts.
    auto longest = [&bits](std::uint8_t kind, std::uint16_t* into) {
        std::uint64_t most = 0;
        bool any = false;
        for (const auto& [key, count] : bits) {
            if (key.first != kind) continue;
            any = true;
            most = std::max(most, count);
        }
        *into = Bytes(most, any);
    };
    longest(kInput, &out.input);
    longest(kOutput, &out.output);
    longest(kFeature, &out.feature);
    return out;
}

}  // namespace platform::linux
