// A pass-through responder that answers like a drive with crafted pages: page
// reads by tag, READ CAPACITY and MODE SENSE answers, and a status per opcode.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FakePlatform.h"

// Tests edit the members directly, and the next request sees the change.
struct PageDrive {
    std::map<std::string, std::vector<std::uint8_t>> pages;  // "", "INFO", "RD"
    std::vector<std::uint8_t> capacity = std::vector<std::uint8_t>(8, 0);
    std::vector<std::uint8_t> modeSense = std::vector<std::uint8_t>(8, 0);
    std::vector<std::uint8_t> state = std::vector<std::uint8_t>(8, 0);
    std::map<std::string, std::uint8_t> failPage;  // tag -> SCSI status
    // Applies only to the two commands answered from state; page reads take their status from
    // failPage.
    std::uint8_t stateStatus = 0;

    static std::vector<std::uint8_t> Page() { return std::vector<std::uint8_t>(528, 0); }

    FakePlatform::Responder Responder() {
        // Captures this, so the PageDrive must outlive the responder and stay at the same address.
        return [this](platform::ScsiPassThroughRequest& r) {
            const std::uint8_t* cdb = r.sptd.Cdb;
            auto* out = static_cast<std::uint8_t*>(r.sptd.DataBuffer);
            const std::vector<std::uint8_t>* answer = nullptr;
            std::uint8_t status = 0;
            if (cdb[0] == 0x06 && cdb[1] == 0x05) {
                std::string tag;
                // The tag is up to four characters from byte 2 and ends at the first zero: 49 4E
                // 46 4F gives "INFO", and a zero in byte 2 gives the empty tag.
                for (int i = 2; i < 6 && cdb[i] != 0; ++i) tag += static_cast<char>(cdb[i]);
                // A failing page is still copied out, so callers must go by the status and not by
                // the data.
                if (failPage.count(tag)) status = failPage[tag];
                auto it = pages.find(tag);
                if (it != pages.end()) answer = &it->second;
            } else if (cdb[0] == 0x25) {
                answer = &capacity;
            } else if (cdb[0] == 0x5A) {
                answer = &modeSense;
            } else if (cdb[0] == 0x0D || (cdb[0] == 0x06 && cdb[1] == 0x0C)) {
                answer = &state;
                status = stateStatus;
            }
            if (answer != nullptr && out != nullptr) {
                // A short answer leaves the rest of the caller's buffer untouched.
                const std::size_t n =
                    std::min<std::size_t>(answer->size(), r.sptd.DataTransferLength);
                std::memcpy(out, answer->data(), n);
            }
            r.sptd.ScsiStatus = status;
            // The request itself succeeds even when a status is set; an unknown opcode gets status
            // 0 and no data.
            return 0u;
        };
    }
};
