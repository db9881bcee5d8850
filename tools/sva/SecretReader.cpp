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
    failure_ = Failure::kNone;
    const bool terminal = !fromStdin_ && StdinIsTerminal();
    if (!fromStdin_ && !terminal) {
        failure_ = Failure::kNoTerminal;
        return false;
    }
    if (terminal) {
        // Echo off before the prompt: nothing typed after it shows.
        SetStdinEcho(false);
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    // Character by character into the fixed buffer: no library buffer of ours
    // keeps a copy that would not be wiped.
    std::int32_t n = 0;
    bool tooLong = false;
    bool carriageReturn = false;  // one just read, kept back until we see what follows
    bool strayReturn = false;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (carriageReturn) strayReturn = true;
        carriageReturn = c == '\r';
        if (carriageReturn) continue;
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
    if (tooLong) failure_ = Failure::kTooLong;
    if (strayReturn) failure_ = Failure::kCarriageReturn;
    if (c == EOF && n == 0 && !tooLong) failure_ = Failure::kEndOfInput;
    if (failure_ != Failure::kNone) {
        SecureZero(out->bytes_, sizeof out->bytes_);
        out->length_ = 0;
        return false;
    }
    return true;
}
