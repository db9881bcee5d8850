// sva: the SDK on the command line, for scripts and acceptance checks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/Platform.h"
#include "sdk/sva.h"
#include "tools/sva/Commands.h"
#include "tools/sva/HostDevices.h"
#include "transport/CdbTrace.h"
#include "transport/DebugLog.h"

namespace {

// Prints the version as eight lower-case hexadecimal digits padded with zeros, so a value of
// 0x10203 would read 00010203. Eight digits and the terminator fit the 16 bytes.
std::string SdkVersionText() {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(SVA_SDK_VERSION));
    return text;
}

// A trace that was asked for but cannot be written, or a simulated machine that
// cannot be used, is said on standard error before any command runs: 20 or 75.
int SetupFailure(std::string trace) {
    // --trace wins over SVA_TRACE, and an empty value in either means no trace. This function only
    // tests the file; handing the option's name to SetTraceFile is left to main.
    if (trace.empty()) {
        const char* fromEnvironment = std::getenv("SVA_TRACE");
        if (fromEnvironment != nullptr) trace = fromEnvironment;
    }
    if (!trace.empty()) {
        // Append mode keeps the lines already there and creates the file if it is missing. It is
        // closed again at once, as the open is only a test.
        std::FILE* file = std::fopen(trace.c_str(), "a");
        if (file == nullptr) {
            std::fprintf(stderr, "sva: cannot write the trace file %s: %s\n", trace.c_str(),
                         std::strerror(errno));
            return SVA_ERR_PARAM;
        }
        std::fclose(file);
    }
    // Reached only when the trace is usable or not asked for, so with both problems present just
    // the trace is reported.
    if (auto problem = platform::BackendProblem()) {
        std::fprintf(stderr, "sva: %s\n", problem->c_str());
        return SVA_ERR_NOT_INIT;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::OpenClosedStandardStreams();
    // Passwords come through standard input: no stdio buffer may keep a copy.
    std::setvbuf(stdin, nullptr, _IONBF, 0);

    CLI::App app{
        "sva - the secure drive from the command line.\n"
        "The exit status is the SDK's result code (0 for success)."};
    app.require_subcommand(1);
    // Lets options of the main command stand after the subcommand, as in "sva info E --log".
    // Subcommands inherit this setting when they are created, so it must come before they are
    // added.
    app.fallthrough();
    app.set_version_flag("--version", std::string("sva ") + STRONGBOX_VERSION_TEXT + " (SDK " +
                                          SdkVersionText() + ")");
    // One set of options serves all subcommands, and several bind the same field (json, hint,
    // yes). That works because a run accepts one subcommand. CLI11 writes through references, so
    // these locals must outlive the parse.
    CliOptions o;
    std::string trace;
    app.add_option("--trace", trace,
                   "Append one line per command sent to the drive to FILE (as SVA_TRACE)")
        ->type_name("FILE");
    bool log = false;
    app.add_flag("--log", log,
                 "Write the SDK's debug log to standard error (by default it is left out, "
                 "so that standard output holds only the answer)");
    app.add_flag("--password-stdin", o.passwordStdin,
                 "Read passwords from standard input, one line each (old, new, retyped new)");

    int status = 0;
    int setupFailure = 0;  // nothing runs when the trace or the machine is unusable
    // Registers a subcommand that runs one Cmd function, and returns it so that the caller can
    // chain the option only that command has.
    auto add = [&](const char* name, const char* help, int (*run)(const CliOptions&),
                   bool needsLetter) {
        CLI::App* sub = app.add_subcommand(name, help);
        if (needsLetter) {
            sub->add_option("DRIVE", o.letterText,
                            "The drive: its letter (E or E:); on Linux also a device node "
                            "(/dev/sdb, /dev/sdb1, /dev/sg2), a mount point or any path on it, "
                            "or serial:SERIAL[/LUN]")
                ->required();
        }
        // The function pointer is copied because the parameter is gone when the callback runs
        // inside app.parse; the references are to locals of main, which still exist then. With a
        // setup failure the command is not run and the failure becomes the exit status.
        sub->callback([&status, &setupFailure, run, &o] {
            status = setupFailure != 0 ? setupFailure : run(o);
        });
        return sub;
    };
    add("list", "List the drives", CmdList, false)->add_flag("--json", o.json, "Print JSON");
    add("info", "Everything the drive reports", CmdInfo, true)
        ->add_flag("--json", o.json, "Print JSON");
    add("status", "Locked, open or no password; attempts used and the maximum", CmdStatus, true)
        ->add_flag("--json", o.json, "Print JSON");
    add("login", "Open the secure partition", CmdLogin, true);
    add("logout", "Lock the secure partition", CmdLogout, true);
    add("set-password", "Set the first password", CmdSetPassword, true)
        ->add_option("--hint", o.hint, "Password hint (at most 32 bytes)");
    add("change-password", "Change the password (and the hint)", CmdChangePassword, true)
        ->add_option("--hint", o.hint, "New hint (at most 32 bytes); without it the hint stays");
    add("disable-password", "Switch the password off; the files stay", CmdDisablePassword, true)
        ->add_flag("--yes", o.yes, "Do not ask for confirmation");
    add("hint", "Show the password hint", CmdHint, true);
    add("reset",
        "Erase the secure partition and remove the password; also finishes a reset that was "
        "cut short",
        CmdReset, true)
        ->add_flag("--yes", o.yes, "Do not ask for confirmation");
    CLI::App* resize =
        add("resize", "Divide the drive anew and reformat both partitions", CmdResize, true);
    resize->add_option("--public-mb", o.publicMb, "Size of the public partition in MiB")
        ->required();
    resize->add_flag("--yes", o.yes, "Do not ask for confirmation");

    CLI::App* letters =
        app.add_subcommand("letters", "Show the drive letters this user's drives keep (Linux)");
    letters->add_flag("--json", o.json, "Print JSON");
    std::string forgetSerial;
    CLI::App* forget = letters->add_subcommand("forget", "Drop a drive's letters from the map");
    forget->add_option("SERIAL", forgetSerial, "USB serial of the drive")->required();
    // One callback serves both forms: forget has none of its own, so parsed() tells "letters
    // forget SERIAL" from plain "letters".
    letters->callback(
        [&] { status = forget->parsed() ? CmdLettersForget(forgetSerial) : CmdLetters(o.json); });

    // The trace and the log must be set before a subcommand's callback runs.
    app.parse_complete_callback([&] {
        if (!trace.empty()) SetTraceFile(trace);
        SetDebugLogEcho(log ? DebugLogEcho::kStandardError : DebugLogEcho::kNone);
        // Gets the option's value only; when that is empty, SetupFailure looks up SVA_TRACE
        // itself.
        setupFailure = SetupFailure(trace);
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error text. Help and version give 0; CLI11's own
        // codes for real errors, such as 106 for a missing required option, all become 20, so that
        // they are not taken for SDK results.
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 20;
    }
    return status;
}
