#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace emu {

// The machine's files come from other processes, editors and full disks, so
// every integer read from them comes through here. The library's own
// conversion casts a number with a fraction or an exponent straight to the
// integer type, which is undefined when it does not fit, and wraps integers
// that do not fit; both are refused here with the library's own exceptions,
// which the readers already turn into "unreadable".
template <std::integral T>
T IntegerOf(const nlohmann::json& value) {
    if constexpr (std::same_as<T, bool>) {
        return value.get<bool>();
    } else {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (std::in_range<T>(n)) return static_cast<T>(n);
        } else if (value.is_number_integer()) {
            const auto n = value.get<std::int64_t>();
            if (std::in_range<T>(n)) return static_cast<T>(n);
        } else {
            throw nlohmann::json::type_error::create(
                302, std::string("type must be an integer, but is ") + value.type_name(), &value);
        }
        throw nlohmann::json::out_of_range::create(406, "integer out of range: " + value.dump(),
                                                   &value);
    }
}

}  // namespace emu
