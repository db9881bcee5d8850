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
    explicit SecretReader(bool fromStdin) : fromStdin_(fromStdin) {}

    // Reads one password; `prompt` goes to standard error when typing on a
    // terminal. False at the end of input, for a line longer than the buffer,
    // or when there is no terminal to type on and --password-stdin was not given.
    bool Read(const char* prompt, Secret* out);

private:
    bool fromStdin_;
};
