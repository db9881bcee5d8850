// The fuzzer's bytes taken apart in order: every reader takes what it needs
// from the front and gets zeros once the input runs out, so an input always
// drives the code under test to the end and a shorter input is a plainer case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    std::size_t Left() const { return size_ - at_; }

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Le16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t Le32() { return Le16() | static_cast<std::uint32_t>(Le16()) << 16; }
    bool Flag() { return (Byte() & 1) != 0; }

    // Up to `n` bytes into `out`; the bytes the input lacks stay as they were.
    // Returns the number copied.
    std::size_t Fill(void* out, std::size_t n) {
        const std::size_t k = std::min(n, Left());
        if (k != 0) std::memcpy(out, data_ + at_, k);
        at_ += k;
        return k;
    }
    // A length byte, then that many bytes (fewer when the input ends).
    std::vector<std::uint8_t> Block(std::size_t limit = 255) {
        std::vector<std::uint8_t> out(std::min<std::size_t>(Byte(), limit));
        out.resize(Fill(out.data(), out.size()));
        return out;
    }
    std::string Text(std::size_t limit = 255) {
        const auto bytes = Block(limit);
        return std::string(bytes.begin(), bytes.end());
    }
    // Everything not yet taken.
    std::vector<std::uint8_t> Rest() {
        std::vector<std::uint8_t> out(data_ + std::min(at_, size_), data_ + size_);
        at_ = size_;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
