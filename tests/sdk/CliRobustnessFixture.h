// `sva` and `svasim` against what a careless user or a broken machine gives
// them: a machine with one drive, and the tools run on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "SdkFixture.h"
#include "TestHost.h"
#include "ToolRun.h"

namespace clitest {

namespace fs = std::filesystem;

inline std::string Bytes(const fs::path& file) {
    return testhost::ReadWholeFile(file);
}

class CliRobustnessTest : public OnSimulatedOnly<SdkFixture> {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        AddDrive("ROBUST7", 7, {'E', 'F'});
        ASSERT_EQ(List(), SVA_OK);
    }
    fs::path Machine() const { return root_ / "machine"; }
    // Runs sva with `args` (split as a shell would) and `input` on standard input.
    ToolOutput Sva(const std::string& args, const std::string& input = "") {
        return RunProgram(SVA_CLI_PATH, args, input, {{"SVA_SIM", Machine().string()}});
    }
    ToolOutput Svasim(const std::string& args) { return RunProgram(SVASIM_PATH, args); }
    // Every file of the machine with its content.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(Machine())) {
            if (entry.is_regular_file()) files[entry.path().string()] = Bytes(entry.path());
        }
        return files;
    }
    static int Lines(const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

}  // namespace clitest
