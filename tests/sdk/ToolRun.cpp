#include "ToolRun.h"

#include "TestHost.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ToolOutput RunTool(const std::string& commandLine) {
    if (const auto reason = testhost::NoLinuxTools()) return ToolOutput{-1, *reason};
    TempDir dir("sva-tool");
    const auto out = dir.path() / "out";
    const auto rc = dir.path() / "rc";
    const std::string shell =
        "(" + commandLine + ") >'" + out.string() + "' 2>&1; echo $? >'" + rc.string() + "'";
    ToolOutput result;
    if (std::system(shell.c_str()) == -1) return result;
    result.text = ReadAll(out);
    std::istringstream(ReadAll(rc)) >> result.status;
    return result;
}

bool ToolAvailable(const std::string& name) {
    return !testhost::NoLinuxTools() && RunTool("command -v " + name).status == 0;
}

TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
