// Start and end of the SDK, the privilege probe and the small checks every
// entry point shares.
#include <cctype>
#include <chrono>

#include "platform/Platform.h"
#include "sdk/SdkGlobals.h"
#include "sdk/SdkInternal.h"
#include "sdk/VolumeSerialSource.h"
#include "sdk/sva.h"

namespace sva {

const std::uint16_t kSupportedOemCodes[4] = {0xFF01, 0xFFD1, 0xFF02, 0xFF07};
const int kSupportedModes[7] = {7, 8, 21, 255, 3, 28, 30};

bool SupportedDrive(std::uint16_t oemCode, int mode) {
    bool oem = false;
    for (std::uint16_t c : kSupportedOemCodes) oem = oem || c == oemCode;
    bool known = false;
    for (int m : kSupportedModes) known = known || m == mode;
    return oem && known;
}

bool IsLetter(char letter) {
    return std::isalpha(static_cast<unsigned char>(letter)) != 0;
}

bool ValidPassword(const char* password, std::int32_t length) {
    if (password == nullptr || length < 1 ||
        length > static_cast<std::int32_t>(SVA_MAX_PASSWORD_LENGTH)) {
        return false;
    }
    for (std::int32_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(password[i]);
        if (c < 33 || c > 126) return false;
    }
    return true;
}

int BusyMapping(int result) {
    return result >= kErrOpenVolume && result <= kErrDismountVolume ? SVA_ERR_DEVICE_BUSY : result;
}

std::string_view DefaultPassword() {
    return STRONGBOX_DEFAULT_PASSWORD;
}

int PrivilegeProbe(bool* privileged, CSCSIFunctionBase* cmd) {
    platform::System& system = platform::Get().system();
    const auto facts = system.Facts();
    if (!facts) return 2;
    // Where membership says nothing about this process's rights, the process
    // counts as privileged and pass-through is tried.
    bool admin = true;
    if (!facts->membershipUnreliable) {
        // A question that cannot be asked counts as privileged.
        admin = system.IsAdministratorMember() != platform::Membership::kNotMember;
    }
    *privileged = admin;
    if (!admin && cmd != nullptr) cmd->SetKind(DEV_HID_PATH);
    return 0;
}

}  // namespace sva

using sva::Sdk;

int SVA_InitAPI(std::int32_t* versionOut) {
    sva::SdkGlobals& sdk = Sdk();
    if (sdk.initialised) return SVA_ERR_ALREADY_INIT;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    sva::VolumeSerialSource::Process().Seed(
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    sdk.pauser = std::make_unique<CPauseThread>();
    // When the system cannot be asked for its facts the probe decides nothing and
    // the SDK stays with pass-through, whose failures are reported per command.
    bool privileged = true;
    sdk.hidMode = sva::PrivilegeProbe(&privileged) == 0 && !privileged;
    sdk.tableA.Clear();
    sdk.tableB.Clear();
    sdk.current = &sdk.tableA;
    sdk.currentRole = sdk.tableA.role;
    if (versionOut != nullptr) *versionOut = SVA_SDK_VERSION;
    sdk.initialised = true;
    return SVA_OK;
}

int SVA_CloseAPI() {
    sva::SdkGlobals& sdk = Sdk();
    if (!sdk.initialised) return SVA_ERR_CLOSED;
    sdk.initialised = false;
    sdk.pauser.reset();
    sdk.current->Clear();
    return SVA_OK;
}
