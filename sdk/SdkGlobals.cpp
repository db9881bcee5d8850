/*
 * Builds the shared state on first use; pauses without a pauser use a temporary one.
 */
#include "sdk/SdkGlobals.h"

namespace sva {

void SdkGlobals::Pause(std::uint32_t ms) {
    if (pauser) {
        pauser->Pause(ms);
    } else {
        CPauseThread().Pause(ms);
    }
}

SdkGlobals& Sdk() {
    static SdkGlobals globals;
    return globals;
}

}  // namespace sva
