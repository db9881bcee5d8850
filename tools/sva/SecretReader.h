// Passwords for the command line: typed on the terminal without echo, or read
// from standard input one per line (--password-stdin). Never taken from the
// command line, never printed, wiped as soon as they are no longer needed.
#pragma once

#include <cstddef>
#include <cstdint>

// One password, held in a fixed buffer that is wiped when it goes.
class Secret {
public:
    static constexpr std::size_t kCapacity = 128;

    Secret() = default;
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* data() const { return bytes_; }
    std::int32_t length() const { return length_; }
    bool Equals(const Secret& other) const;

private:
    friend class SecretReader;
    char bytes_[kCapacity] = {};
    std::int32_t length_ = 0;
};

class SecretReader {
public:
    // Why the last Read() gave no password.
    enum class Failure {
        kNone,
        kEndOfInput,      // standard input ended before a line
        kTooLong,         // the line holds more than Secret::kCapacity bytes
        kCarriageReturn,  // a carriage return inside the line (one before its end is a line end)
        kNoTerminal,      // no terminal to type on and --password-stdin not given
    };

    explicit SecretReader(bool fromStdin) : fromStdin_(fromStdin) {}

    // Reads one password; `prompt` goes to standard error when typing on a
    // terminal. False (see failure()) when no password could be taken.
    bool Read(const char* prompt, Secret* out);
    Failure failure() const { return failure_; }

private:
    bool fromStdin_;
    Failure failure_ = Failure::kNone;
};
