// Paths on a drive letter ("E:/dir/file", "e:\dir\file").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DrivePath {
    char letter = 0;  // upper case
    std::vector<std::string> components;
};

// Splits a drive path into its letter and its components below the root.
// Refuses paths without a letter and any ".." component: a drive path must
// stay inside its volume.
std::optional<DrivePath> ParseDrivePath(std::string_view path);

}  // namespace platform
