// Runs a system tool (fsck.fat, blkid, mtools) on an image and captures what it says.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct ToolOutput {
    int status = -1;   // the tool's exit status; -1 when it could not be run
    std::string text;  // standard output and error together
};

// `commandLine` is POSIX shell syntax; a host without the Linux tools runs nothing
// and says why.
ToolOutput RunTool(const std::string& commandLine);
bool ToolAvailable(const std::string& name);

// Runs `program` on any host, without a shell: `args` split as testhost::Words
// does, `input` on standard input, `environment` added for it alone; its lines
// end in "\n" on every host.
ToolOutput RunProgram(const std::string& program, const std::string& args,
                      const std::string& input = "",
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

// A fresh directory under the system's temporary directory, removed on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
