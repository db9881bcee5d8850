// Pages 0, INFO and RD as a drive may send them, through every decoder the SDK
// reads them with: identity, serial, generation, OEM code, unit size, total
// capacity, partition sizes, hint, write protection, READ CAPACITY and MODE SENSE.
#include "Check.h"
#include "FuzzPlatform.h"
#include "sdk/command/CSCSIFunction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    std::uint8_t page0[kPageSize] = {};
    in.Fill(page0, sizeof page0);

    DeviceIdentity identity;
    DecodeIdentity(page0, identity);
    FUZZ_CHECK_TEXT(identity.manufacturer);
    FUZZ_CHECK_TEXT(identity.product);
    FUZZ_CHECK_TEXT(identity.serial);
    FUZZ_CHECK(std::strlen(identity.firmwareVersion) == 8);
    FUZZ_CHECK(identity.controllerCode <= 0xFFFF);
    char serial[kSerialSize];
    DecodeSerial(page0, serial);
    FUZZ_CHECK(strnlen(serial, sizeof serial) <= 50);
    (void)IsNewGeneration(page0, false);
    (void)ReadOemCode(page0);

    // The other pages and answers come as the command object asks for them.
    FuzzPlatform& os = FuzzPlatform::For(in);
    {
        CSCSIFunction fn;
        fn.SetDriveOrHandle('E', nullptr);
        fn.DecodeIdentity(page0);
        std::uint32_t unit = 0, sectors = 0, blocks = 0, blockLength = 0;
        std::uint8_t rd[kPageSize] = {};
        (void)fn.ReadUnitSize(&unit, rd, sizeof rd);
        (void)fn.ReadTotalCapacity(&sectors, in.Flag() ? rd : nullptr);
        if (fn.ReadCapacityBlocks(in.Byte(), &blocks, &blockLength) == 0) {
            FUZZ_CHECK(blockLength % 512 == 0);
        }
        std::uint8_t flag = 0;
        if (fn.ReadWriteProtect(&flag, in.Byte()) == 0) FUZZ_CHECK(flag <= 1);
        if (fn.ReadPageWriteProtect(&flag) == 0) FUZZ_CHECK(flag <= 1);
        char hint[33] = {};
        (void)fn.ReadHint(hint, 32);
        FUZZ_CHECK_TEXT(hint);
        std::uint8_t info[kPageSize] = {};
        if (fn.ReadInfoPage("INFO", info) == 0) {
            std::uint32_t hidden = 0, publicSize = 0;
            FUZZ_CHECK(CSCSIFunction::ReadHiddenSize(info, &hidden) == 0);
            FUZZ_CHECK(CSCSIFunction::ReadPublicSize(info, &publicSize) == 0);
        }
        std::uint8_t state = 0, result = 0;
        (void)fn.GetPasswordState(&state, &result);
        std::uint32_t reserved = 0;
        (void)fn.ReadReservedSize(&reserved);
    }
    FUZZ_CHECK(os.OpenHandles() == 0);
    return 0;
}
