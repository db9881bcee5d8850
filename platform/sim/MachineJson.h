// Reading the machine's record files: kept apart from MachineStore.h so that
// the many files that only name a machine do not all compile the JSON library.
#pragma once

#include <nlohmann/json.hpp>

namespace platform::sim {

// The `key` of a JSON object when it holds a T, else `fallback`: a record file
// edited by hand never throws out of the machine.
template <class T>
T ValueOr(const nlohmann::json& object, const char* key, T fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

}  // namespace platform::sim
