// A hostile drive behind the whole SDK: every answer, status and sense byte
// comes from the input, over pass-through or (for a user without rights) over
// the USB scan and HID reports. The listing's INQUIRY acceptance, the page
// decoders and the status and login paths must hold whatever it says.
#include "Check.h"
#include "FuzzPlatform.h"
#include "sdk/sva.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    FuzzPlatform& os = FuzzPlatform::For(in);
    os.membership = in.Flag() ? platform::Membership::kNotMember : platform::Membership::kMember;
    const char letter = in.Flag() ? 'F' : 'E';

    std::int32_t version = 0;
    if (SVA_InitAPI(&version) != SVA_OK) return 0;
    TokenListInfo tokens[4] = {};
    for (auto& t : tokens) t.size = sizeof t;
    std::uint32_t count = 4;
    if (SVA_ListTokens(tokens, &count, nullptr, nullptr, 0) == SVA_OK) {
        FUZZ_CHECK(count <= 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            FUZZ_CHECK(tokens[i].letterCount >= 0 && tokens[i].letterCount <= 8);
        }
    }
    SVA_DeviceInfo info = {};
    info.size = sizeof info;
    (void)SVA_GetDeviceInfo(letter, &info);
    FUZZ_CHECK_TEXT(info.serial);
    FUZZ_CHECK_TEXT(info.firmwareVersion);
    std::uint8_t state = 0, flag = 0;
    std::int32_t attempts = 0, maxAttempts = 0;
    if (SVA_GetStatus(letter, &state, &attempts, &maxAttempts) == SVA_OK) FUZZ_CHECK(state <= 2);
    std::uint32_t unit = 0;
    (void)SVA_GetUnitSize(letter, &unit);
    (void)SVA_GetWriteProtect(letter, &flag);
    (void)SVA_Support_Logout_NonPW(letter, &flag);
    char hint[32] = {};
    (void)SVA_GetPassword_Hint(letter, hint, sizeof hint);
    if (in.Flag()) {
        (void)SVA_Login(letter, "guess", 5);
    } else {
        (void)SVA_Logout(letter, nullptr, 0, 1);
    }
    SVA_CloseAPI();
    FUZZ_CHECK(os.OpenHandles() == 0);
    return 0;
}
