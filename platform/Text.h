// The small string and path helpers every backend needs alike: drive letters
// compare without case, tool names are matched in lower case, and a path is
// compared with a mount point or a volume folder only once both are absolute
// and free of "..", links and doubled separators.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

char Upper(char letter);
std::string Lower(std::string text);
// Absolute, links resolved as far as the path exists, lexically normal.
std::filesystem::path Normalised(const std::filesystem::path& path);
// Whether `path` is `folder` or lies below it, compared element by element
// (so "/media/a" is not inside "/media/ab"); both normalised first by the caller.
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace platform
