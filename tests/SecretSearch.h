// Looking for a password where it must never be: in texts, in every file under a
// folder and in what the system shows of a running process. A password is looked
// for as its bytes and as UTF-16 (the windows hold their texts that way).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestHost.h"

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
    return testhost::ReadWholeFile(file);
}

// Every file under `root` (images included) that holds one of the secrets, as
// "file: secret". Files are read in pieces that overlap by a secret's length.
inline std::vector<std::string> FilesHolding(const std::filesystem::path& root,
                                             const std::vector<std::string>& secrets) {
    std::size_t longest = 0;
    for (const std::string& secret : secrets) {
        for (const std::string& form : Forms(secret)) longest = std::max(longest, form.size());
    }
    std::vector<std::string> found;
    std::vector<char> piece(1 << 20);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string window;
        std::vector<bool> seen(secrets.size());
        while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
               in.gcount() > 0) {
            window.append(piece.data(), static_cast<std::size_t>(in.gcount()));
            for (std::size_t i = 0; i < secrets.size(); ++i) {
                if (!seen[i] && Holds(window, secrets[i])) {
                    seen[i] = true;
                    found.push_back(it->path().string() + ": " + secrets[i]);
                }
            }
            window.erase(0, window.size() - std::min(window.size(), longest));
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
