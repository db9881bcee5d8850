// Looking for a password where it must never be: in texts, in every file under a
// folder and in what the system shows of a running process. A password is looked
// for as its bytes and as UTF-16 (the windows hold their texts that way).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace secrets {

inline std::vector<std::string> Forms(const std::string& secret) {
    std::string utf16;
    for (char c : secret) {
        utf16 += c;
        utf16 += '\0';
    }
    return {secret, utf16};
}

inline bool Holds(const std::string& text, const std::string& secret) {
    for (const std::string& form : Forms(secret)) {
        if (text.find(form) != std::string::npos) return true;
    }
    return false;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under `root` (images included) that holds the secret.
inline std::vector<std::string> FilesHolding(const std::filesystem::path& root,
                                             const std::string& secret) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && Holds(ReadFile(it->path()), secret)) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// The command line and the environment of a running process.
inline std::string ProcessFace(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    return ReadFile(proc / "cmdline") + '\n' + ReadFile(proc / "environ");
}

}  // namespace secrets
