// Standard input of `sva --password-stdin`: old, new and repeated password, one
// per line, whatever bytes and lengths arrive.
#include <cstdio>

#include "Check.h"
#include "tools/sva/SecretReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FILE* input = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (input == nullptr) return 0;
    FILE* saved = stdin;
    stdin = input;
    SecretReader reader(true);
    for (int i = 0; i < 3; ++i) {
        Secret secret;
        if (!reader.Read("", &secret)) {
            FUZZ_CHECK(secret.length() == 0);
            break;
        }
        FUZZ_CHECK(secret.length() >= 0 &&
                   secret.length() <= static_cast<std::int32_t>(Secret::kCapacity));
        FUZZ_CHECK(std::memchr(secret.data(), '\n', static_cast<std::size_t>(secret.length())) ==
                   nullptr);
    }
    stdin = saved;
    std::fclose(input);
    return 0;
}
