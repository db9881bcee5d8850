// The `sva` command line on a simulated machine, as a script would run it: two
// drives, and sva run with arguments and standard input.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "SdkFixture.h"
#include "ToolRun.h"

namespace clitest {

class CliBase : public SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        AddDrive("CLI0007", 7, {'E', 'F'}, 1u << 18);
        AddDrive("CLI0008", 8, {'G'}, 1u << 18);
    }
    // Runs sva with `args` (split as a shell would), feeding `input` on standard input.
    ToolOutput Sva(const std::string& args, const std::string& input = "") {
        if (!OnLinux()) {
            return RunProgram(SVA_CLI_PATH, args, input,
                              {{"SVA_SIM", (root_ / "machine").string()}});
        }
        const auto in = root_ / "stdin";
        std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
        return RunTool(ChildEnvironment() + " '" + SVA_CLI_PATH + "' " + args + " <'" +
                       in.string() + "'");
    }
    std::string ReadFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

class CliTest : public OnSimulatedAndLinux<CliBase> {};

// The same life cycle for an administrator (pass-through) and for a user without the
// rights (HID reports): the answers on standard output are the same.
class CliLifeCycle : public OnSimulatedAndLinux<CliBase, bool> {
protected:
    bool UserWithoutRights() const override { return !Administrator(); }
    bool Administrator() const { return std::get<1>(GetParam()); }
};

}  // namespace clitest
