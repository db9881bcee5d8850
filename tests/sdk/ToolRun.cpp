/*
 * Runs external commands for the tests and returns each one's exit status with its output. Two
 * routes lead to the same ToolOutput: a shell command line whose output and status pass through
 * files in a scratch directory, and a program started directly with its arguments and input. The
 * direct route changes this process's own environment for the length of the run and puts it back
 * afterwards, so other threads see the change while the program runs.
 */
#include "ToolRun.h"

#include "TestHost.h"

#include <cstdlib>
#include <fstream>
#include <optional>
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
    // The parentheses make the redirection cover the whole line, pipes and lists included. The
    // status goes to its own file because std::system would report the trailing echo, not the
    // tool.
    const std::string shell =
        "(" + commandLine + ") >'" + out.string() + "' 2>&1; echo $? >'" + rc.string() + "'";
    ToolOutput result;
    if (std::system(shell.c_str()) == -1) return result;
    result.text = ReadAll(out);
    // An empty or absent status file leaves the default of -1.
    std::istringstream(ReadAll(rc)) >> result.status;
    return result;
}

ToolOutput RunProgram(const std::string& program, const std::string& args, const std::string& input,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    // An unset variable is kept as nullopt, apart from one set to an empty string, so that it is
    // unset again afterwards.
    std::vector<std::optional<std::string>> before;
    for (const auto& [name, value] : environment) {
        const char* was = std::getenv(name.c_str());
        before.push_back(was != nullptr ? std::optional<std::string>(was) : std::nullopt);
        testhost::SetEnv(name, value);
    }
    std::vector<std::string> argv{program};
    for (std::string& word : testhost::Words(args)) argv.push_back(std::move(word));
    const testhost::RunResult run = testhost::Run(argv, input);
    for (std::size_t i = 0; i < environment.size(); ++i) {
        if (before[i]) {
            testhost::SetEnv(environment[i].first, *before[i]);
        } else {
            testhost::UnsetEnv(environment[i].first);
        }
    }
    // Windows programs end their lines with "\r\n".
    std::string text;
    // Only a "\r" directly before "\n" goes: "a\r\nb\rc" becomes "a\nb\rc".
    for (std::size_t i = 0; i < run.output.size(); ++i) {
        if (run.output[i] != '\r' || i + 1 >= run.output.size() || run.output[i + 1] != '\n')
            text += run.output[i];
    }
    return ToolOutput{run.status, text};
}

bool ToolAvailable(const std::string& name) {
    return !testhost::NoLinuxTools() && RunTool("command -v " + name).status == 0;
}

TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(random()) + std::to_string(random()));
        // False means the name already exists, so another is drawn; other errors throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}
