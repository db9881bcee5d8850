// Opaque handles, one type per kind of object, so that a hub handle can never
// be given to a call that expects a volume: the compiler refuses it.
//
// A default-made handle is invalid and never names an object; every handle an
// Open or Create call gave back is closed with the Close call of its own
// interface.
#pragma once

#include <compare>
#include <cstdint>

namespace platform {

template <typename Tag>
class TypedHandle {
public:
    constexpr TypedHandle() = default;
    constexpr explicit TypedHandle(std::intptr_t value) : value_(value) {}

    constexpr std::intptr_t Value() const { return value_; }
    constexpr bool Valid() const { return value_ != kInvalidValue; }

    friend constexpr auto operator<=>(const TypedHandle&, const TypedHandle&) = default;

private:
    static constexpr std::intptr_t kInvalidValue = -1;
    std::intptr_t value_ = kInvalidValue;
};

}  // namespace platform
