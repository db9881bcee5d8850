// The subcommands of `sva`. Each returns the process's exit status: the SDK's
// result code, 0 for success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CliOptions {
    std::string letterText;  // "E" or "E:"
    bool json = false;
    bool yes = false;
    bool passwordStdin = false;
    std::optional<std::string> hint;
    std::uint32_t publicMb = 0;
};

int CmdList(const CliOptions& o);
int CmdInfo(const CliOptions& o);
int CmdStatus(const CliOptions& o);
int CmdLogin(const CliOptions& o);
int CmdLogout(const CliOptions& o);
int CmdSetPassword(const CliOptions& o);
int CmdChangePassword(const CliOptions& o);
int CmdDisablePassword(const CliOptions& o);
int CmdHint(const CliOptions& o);
int CmdReset(const CliOptions& o);
int CmdResize(const CliOptions& o);
