#include "tools/sva/SecretReader.h"

#include <cstdio>

#include "tools/sva/Terminal.h"
#include "transport/SecureZero.h"

Secret::~Secret() {
    SecureZero(bytes_, sizeof bytes_);
}

bool Secret::Equals(const Secret& other) const {
    if (length_ != other.length_) return false;
    unsigned char diff = 0;
    for (std::int32_t i = 0; i < length_; ++i) diff |= bytes_[i] ^ other.bytes_[i];
    return diff == 0;
}

bool SecretReader::Read(const char* prompt, Secret* out) {
    const bool terminal = !fromStdin_ && StdinIsTerminal();
    if (!fromStdin_ && !terminal) return false;
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        SetStdinEcho(false);
    }
    // Character by character into the fixed buffer: no library buffer of ours
    // keeps a copy that would not be wiped.
    std::int32_t n = 0;
    bool tooLong = false;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (c == '\r') continue;
        if (n < static_cast<std::int32_t>(Secret::kCapacity)) {
            out->bytes_[n++] = static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    if (terminal) {
        SetStdinEcho(true);
        std::fputc('\n', stderr);
    }
    out->length_ = n;
    if (tooLong || (c == EOF && n == 0)) {
        SecureZero(out->bytes_, sizeof out->bytes_);
        out->length_ = 0;
        return false;
    }
    return true;
}
