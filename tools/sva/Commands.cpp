/*
 * Runs the subcommands that list drives, show a drive's record, and change its password or
 * partition sizes. A command that addresses a drive builds a Session, which starts the SDK and
 * lists the drives, then has Open turn the command line's text into a listed letter, and only
 * after that calls the SDK with the letter. The Session must outlive the last SDK call, because
 * its destructor closes the API. Results go to standard output, while errors and prompts go to
 * standard error, so --json output can be piped. Passwords are asked for once the drive has been
 * found.
 */
#include "tools/sva/Commands.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Platform.h"
#include "sdk/sva.h"
#include "tools/sva/HostDevices.h"
#include "tools/sva/SecretReader.h"
#include "tools/sva/Terminal.h"

namespace {

using nlohmann::json;

// With 512-byte sectors, 2048 of them make 1 MiB.
constexpr std::uint32_t kSectorsPerMiB = 2048;
constexpr int kTokenSlots = 16;

// Reports a failed result on standard error and gives it back as exit status.
// A machine that could not keep what the drive did is the real cause of the
// failure: it is named on its own line.
// A drive that was not found or did not answer may be one this user cannot
// open: that is said too, with what grants access.
int Fail(int code) {
    // A null text means there is no wording for this code: its number is shown in hex, so 4660
    // appears as 1234.
    if (const char* text = SVA_ResultText(code)) {
        std::fprintf(stderr, "sva: %s\n", text);
    } else {
        std::fprintf(stderr, "sva: Unknown error %x\n", static_cast<unsigned>(code));
    }
    if (auto problem = platform::BackendProblem())
        std::fprintf(stderr, "sva: %s\n", problem->c_str());
    if (code == SVA_ERR_NO_DRIVE || code == SVA_ERR_DEVICE) ExplainAccess();
    return code;
}

// Reports bad input in words of our own; the status is the SDK's parameter error, so a caller can
// return the result directly.
int Usage(const char* message) {
    std::fprintf(stderr, "sva: %s\n", message);
    return SVA_ERR_PARAM;
}

// The SDK started and the drives listed for the time of one command.
class Session {
public:
    Session() {
        started_ = SVA_InitAPI(nullptr);
        // listed_ then keeps its initial value, which Result() hides behind the start failure.
        if (started_ != SVA_OK) return;
        tokens_.resize(kTokenSlots);
        // Every slot states its own size before the SDK sees it.
        for (auto& t : tokens_) t = TokenListInfo{sizeof(TokenListInfo), {}, 0, 0, 0, 0};
        // Goes in as the number of slots and comes back as the number of drives. The list is then
        // cut to that number, or to nothing when listing failed, so Tokens() never shows unused
        // slots.
        std::uint32_t count = kTokenSlots;
        listed_ = SVA_ListTokens(tokens_.data(), &count, nullptr, nullptr, 0);
        tokens_.resize(listed_ == SVA_OK ? count : 0);
    }
    ~Session() {
        // Paired with a successful start only; a listing that failed still needs the close.
        if (started_ == SVA_OK) SVA_CloseAPI();
    }
    // A copy would close the API a second time, perhaps while the other Session is in use.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Result() const { return started_ != SVA_OK ? started_ : listed_; }
    const std::vector<TokenListInfo>& Tokens() const { return tokens_; }
    // Looks for the letter among the three named letters and the letters array of each drive. The
    // argument must be upper case and not 0: only the stored side is converted, so a stored 'e'
    // matches 'E', but an argument 'e' matches nothing.
    bool Lists(char letter) const {
        for (const TokenListInfo& t : tokens_) {
            for (char l : {t.publicLetter, t.secureLetter, t.extraLetter}) {
                // The cast matters: toupper is undefined for negative values, which a plain char
                // can hold.
                if (l != 0 && std::toupper(static_cast<unsigned char>(l)) == letter) return true;
            }
            // The array size bounds the loop as well, so a larger letterCount cannot lead past the
            // end of letters.
            for (std::size_t i = 0;
                 i < std::size(t.letters) && i < static_cast<std::size_t>(t.letterCount); ++i) {
                if (std::toupper(static_cast<unsigned char>(t.letters[i])) == letter) return true;
            }
        }
        return false;
    }

private:
    int started_ = SVA_ERR_NOT_INIT;
    int listed_ = SVA_ERR_NO_DRIVE;
    std::vector<TokenListInfo> tokens_;
};

// 0 stands for "no letter" and becomes an empty string, not a string holding a NUL.
std::string LetterText(char c) {
    return c != 0 ? std::string(1, c) : std::string();
}

// Divides as double to keep the fraction: 3072 sectors give 1.5.
double MiB(std::uint32_t sectors) {
    return sectors / static_cast<double>(kSectorsPerMiB);
}

std::string StateName(const SVA_DeviceInfo& info) {
    // Tested first, because a drive without a password is neither "open" nor "locked", whatever
    // logon says.
    if (info.havePassword == 0) return "no password";
    return info.logon != 0 ? "open" : "locked";
}

// A wrong password also tells how many attempts the drive has counted.
int PasswordFailure(char letter, int code) {
    if (code != SVA_ERR_WRONG_PWD) return Fail(code);
    std::uint8_t state = 0;
    std::int32_t attempts = 0;
    std::int32_t maxAttempts = 0;
    // The status call's own result is dropped: the exit status stays the wrong-password code. If
    // the status cannot be read, the general text for that code is printed below.
    if (SVA_GetStatus(letter, &state, &attempts, &maxAttempts) == SVA_OK) {
        std::fprintf(stderr, "sva: Wrong password (%d of %d attempts used)\n", attempts,
                     maxAttempts);
        return code;
    }
    return Fail(code);
}

// Asks before an operation that destroys data; --yes answers for scripts.
bool Confirm(const CliOptions& o, const std::string& question) {
    // Comes before the terminal test, so a script with piped input can go on.
    if (o.yes) return true;
    // Piped input is not read for an answer; it may be carrying the password lines.
    if (!StdinIsTerminal()) {
        std::fprintf(stderr, "sva: %s Confirmation needed: run on a terminal or pass --yes\n",
                     question.c_str());
        return false;
    }
    std::fprintf(stderr, "%s Type \"yes\" to go on: ", question.c_str());
    std::string answer;
    std::getline(std::cin, answer);
    // Only the exact word counts: "Yes" and "y" refuse, and so does end of input, which leaves the
    // answer empty.
    return answer == "yes";
}

// Every command that addresses a drive starts here.
struct Target {
    int result = SVA_OK;
    char letter = 0;
};
// Checks in order that the text names a letter, that the SDK started and listed its drives, and
// that a listed drive has the letter. The first check to fail prints its message and sets result,
// so callers return it without printing more. The letter may be set even on failure: use it only
// when result is SVA_OK.
Target Open(const CliOptions& o, const Session& session) {
    Target t;
    t.letter = LetterOfTarget(o.letterText);
    if (t.letter == 0) {
        t.result = Usage(
            "a drive letter such as E or E: is needed (on Linux also a device node, a path on "
            "the drive or serial:SERIAL[/LUN])");
    } else if (session.Result() != SVA_OK) {
        t.result = Fail(session.Result());
    } else if (!session.Lists(t.letter)) {
        // The SDK's text for this is the one of a drive that fails; say what it is.
        std::fprintf(stderr,
                     "sva: Device Error: no drive has the letter %c: (sva list shows them)\n",
                     t.letter);
        t.result = SVA_ERR_DEVICE;
    }
    return t;
}

// Fills *out, or prints why not and returns false. With --password-stdin each call takes the next
// line, so several passwords must come in the order the command asks for them. An empty line is
// accepted as a password of length 0.
bool ReadSecret(const CliOptions& o, const char* prompt, Secret* out) {
    SecretReader reader(o.passwordStdin);
    if (reader.Read(prompt, out)) return true;
    switch (reader.failure()) {
        case SecretReader::Failure::kNoTerminal:
            std::fprintf(stderr,
                         "sva: no terminal to type the password on; use --password-stdin\n");
            break;
        case SecretReader::Failure::kTooLong:
            std::fprintf(stderr, "sva: the password line is longer than %zu bytes\n",
                         Secret::kCapacity);
            break;
        case SecretReader::Failure::kCarriageReturn:
            std::fprintf(stderr,
                         "sva: the password holds a carriage return; only the line may end with "
                         "one\n");
            break;
        case SecretReader::Failure::kEndOfInput:
        // Read() does not return false with kNone; the label just completes the switch.
        case SecretReader::Failure::kNone:
            std::fprintf(stderr, "sva: no password read: standard input ended\n");
            break;
    }
    return false;
}

// A new password typed twice.
bool ReadNewSecret(const CliOptions& o, Secret* out) {
    Secret again;
    // The retype is skipped when the first read fails. After a mismatch *out still holds the first
    // entry, so it may be used only when this function returns true.
    if (!ReadSecret(o, "New password: ", out) || !ReadSecret(o, "Retype new password: ", &again)) {
        return false;
    }
    if (!out->Equals(again)) {
        std::fprintf(stderr, "sva: the two new passwords differ\n");
        return false;
    }
    return true;
}

// Fields of the packed record are copied (unary +) before json takes them by
// reference: a reference to a packed field may be misaligned.
json InfoJson(char letter, const SVA_DeviceInfo& info) {
    auto text = [](const char* p, std::size_t n) {
        // A field that is full has no terminating NUL, so the copy is bounded by the field's size
        // and then cut at the first NUL. Without one, find gives npos and the whole field stays.
        std::string s(p, n);
        return s.substr(0, s.find('\0'));
    };
    // The descriptors are UTF-16 bytes as the drive keeps them: shown as hex.
    auto hex = [](const void* p, std::size_t n) {
        std::string s;
        // Two digits and the terminator; the bytes 0x41 0x00 come out as "4100".
        char b[4];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%02x", static_cast<const std::uint8_t*>(p)[i]);
            s += b;
        }
        return s;
    };
    // Gives both units, so 204800 sectors come with 100.0 MiB.
    auto size = [](std::uint32_t sectors) {
        return json{{"sectors", sectors}, {"mib", MiB(sectors)}};
    };
    // The keys are both the --json names and the row labels of CmdInfo, and CmdList looks up
    // "serial" here: renaming one changes what users see.
    return json{
        {"letter", LetterText(letter)},
        {"vendorId", text(info.vendorIdText, sizeof info.vendorIdText)},
        {"productId", text(info.productIdText, sizeof info.productIdText)},
        {"serial", text(info.serial, sizeof info.serial)},
        {"manufacturer", hex(info.manufacturer, 24)},
        {"product", hex(info.product, 24)},
        {"identityA", +info.identityA},
        {"identityB", +info.identityB},
        {"identityBytes", hex(info.identityBytes, sizeof info.identityBytes)},
        {"identityC", +info.identityC},
        {"firmwareVersion", text(info.firmwareVersion, sizeof info.firmwareVersion)},
        {"publicSize", size(info.publicSize)},
        {"extraSize", size(info.extraSize)},
        {"secureSize", size(info.secureSize)},
        {"hiddenSize", size(info.hiddenSize)},
        {"mode", +info.mode},
        {"controllerCode", +info.controllerCode},
        {"oemCode", +info.oemCode},
        {"havePassword", info.havePassword != 0},
        {"logon", info.logon != 0},
        {"state", StateName(info)},
        {"attempts", +info.attempts},
        {"maxAttempts", +info.maxAttempts},
    };
}

// Clears the record and states its size before the call, so a field the SDK leaves alone reads as
// 0, not as stack residue. Success is 0, which lets callers write `if (int rc = ReadInfo(...))`.
int ReadInfo(char letter, SVA_DeviceInfo* info) {
    *info = SVA_DeviceInfo{};
    info->size = sizeof *info;
    return SVA_GetDeviceInfo(letter, info);
}

}  // namespace

int CmdList(const CliOptions& o) {
    Session session;
    // Having no drive is a valid answer for a listing: it goes on with an empty list and ends with
    // SVA_OK.
    if (session.Result() != SVA_OK && session.Result() != SVA_ERR_NO_DRIVE) {
        return Fail(session.Result());
    }
    json drives = json::array();
    // Fetched once for all drives and matched to them by letter below.
    const json units = HostUnits();
    for (const TokenListInfo& t : session.Tokens()) {
        // A unit that did not answer while the drives were listed leaves its slot
        // empty: it has no letter to show.
        std::string letters;
        for (std::size_t i = 0;
             i < std::size(t.letters) && i < static_cast<std::size_t>(t.letterCount); ++i) {
            if (t.letters[i] != 0) letters += t.letters[i];
        }
        json d{{"letters", letters},
               {"public", LetterText(t.publicLetter)},
               {"secure", LetterText(t.secureLetter)},
               {"extra", LetterText(t.extraLetter)}};
        SVA_DeviceInfo info;
        // If the record cannot be read, the drive is still listed, just without serial, mode and
        // state. The text output tests for "serial" for this reason.
        if (ReadInfo(!letters.empty() ? letters.front() : t.publicLetter, &info) == SVA_OK) {
            // Converts the record only to get the trimmed serial; the letter entry is discarded,
            // hence the 0.
            d["serial"] = InfoJson(0, info)["serial"];
            d["mode"] = +info.mode;
            d["state"] = StateName(info);
        }
        // The first push_back turns the missing "units" entry into an array. A drive that matches
        // no unit therefore has no such key at all.
        for (const json& u : units) {
            if (letters.find(u["letter"].get<std::string>()) != std::string::npos)
                d["units"].push_back(u);
        }
        drives.push_back(d);
    }
    // An empty list prints as [] here, without the access hints that the text form adds.
    if (o.json) {
        std::cout << drives.dump(2) << "\n";
        return SVA_OK;
    }
    if (drives.empty()) {
        std::cout << "No drive found.\n";
        ExplainAccess();
    }
    for (const json& d : drives) {
        std::cout << "letters " << d["letters"].get<std::string>() << "  public "
                  << d["public"].get<std::string>() << "  secure " << d["secure"].get<std::string>()
                  << "  extra " << d["extra"].get<std::string>();
        if (d.contains("serial")) {
            std::cout << "  serial " << d["serial"].get<std::string>() << "  mode "
                      << d["mode"].get<int>() << "  " << d["state"].get<std::string>();
        }
        std::cout << "\n";
        // The default stands in for a drive without the "units" key, so the loop body simply does
        // not run.
        for (const json& u : d.value("units", json::array())) {
            const std::string mount = u["mountPoint"].get<std::string>();
            std::cout << "  " << u["letter"].get<std::string>() << ":  serial "
                      << u["serial"].get<std::string>() << "  LUN " << u["lun"].get<int>()
                      << "  disk " << u["disk"].get<std::string>() << "  sg "
                      << u["sg"].get<std::string>() << "  "
                      << (mount.empty() ? std::string("not mounted") : "mounted on " + mount)
                      << "\n";
        }
    }
    return SVA_OK;
}

namespace {

// Opens the drive named on the command line and hands its record to `show`.
int WithDeviceInfo(const CliOptions& o,
                   const std::function<void(char letter, const SVA_DeviceInfo&)>& show) {
    // Lives until `show` has returned, so a callback may still call the SDK. `show` runs only
    // after a successful read and needs no error path.
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    SVA_DeviceInfo info;
    if (int rc = ReadInfo(t.letter, &info)) return Fail(rc);
    show(t.letter, info);
    return SVA_OK;
}

}  // namespace

int CmdInfo(const CliOptions& o) {
    return WithDeviceInfo(o, [&o](char letter, const SVA_DeviceInfo& info) {
        const json j = InfoJson(letter, info);
        if (o.json) {
            std::cout << j.dump(2) << "\n";
            return;
        }
        // json keeps its keys sorted, so the rows come out alphabetically, not in the order
        // InfoJson writes them.
        for (const auto& [key, value] : j.items()) {
            // Only the four sizes are objects, and each has both keys read here.
            if (value.is_object()) {
                std::printf("%-16s %u sectors (%.1f MiB)\n", key.c_str(),
                            value["sectors"].get<std::uint32_t>(), value["mib"].get<double>());
            } else if (value.is_string()) {
                std::printf("%-16s %s\n", key.c_str(), value.get<std::string>().c_str());
            } else {
                // Numbers and booleans. Strings take the branch above because dump() would put
                // quotes around them.
                std::printf("%-16s %s\n", key.c_str(), value.dump().c_str());
            }
        }
    });
}

int CmdStatus(const CliOptions& o) {
    return WithDeviceInfo(o, [&o](char letter, const SVA_DeviceInfo& info) {
        if (o.json) {
            const json j{{"letter", LetterText(letter)},
                         {"state", StateName(info)},
                         {"attempts", +info.attempts},
                         {"maxAttempts", +info.maxAttempts}};
            std::cout << j.dump(2) << "\n";
        } else {
            std::printf("%c: %s, %d of %d attempts used\n", letter, StateName(info).c_str(),
                        info.attempts, info.maxAttempts);
        }
    });
}

int CmdLogin(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    // Declared after the session, so it is wiped before the API closes. PasswordFailure still runs
    // with the API open, as its status call requires.
    Secret password;
    if (!ReadSecret(o, "Password: ", &password)) return SVA_ERR_PARAM;
    const int rc = SVA_Login(t.letter, password.data(), password.length());
    return rc == SVA_OK ? rc : PasswordFailure(t.letter, rc);
}

int CmdLogout(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    SVA_DeviceInfo info;
    if (int rc = ReadInfo(t.letter, &info)) return Fail(rc);
    // The SDK checks the password before the drive's state: a drive that has
    // nothing to lock is answered here, from the state just read, instead of
    // asking for a password only to be told the parameters are wrong.
    if (info.havePassword == 0) return Fail(SVA_ERR_NO_PWD);
    if (info.logon == 0) return Fail(SVA_ERR_ALREADY_LOGOUT);
    std::uint8_t withoutPassword = 0;
    // rc tells whether the question could be answered; the answer itself lands in withoutPassword.
    if (int rc = SVA_Support_Logout_NonPW(t.letter, &withoutPassword)) return Fail(rc);
    Secret password;
    // Mode 8 or a nonzero answer is each enough to skip the prompt, which leaves the password at
    // length 0.
    if (info.mode != 8 && withoutPassword == 0) {
        if (!ReadSecret(o, "Password: ", &password)) return SVA_ERR_PARAM;
    }
    // Length 0 is turned into a null pointer because data() is never null. This covers both the
    // skipped prompt and an empty line typed at it.
    const int rc = SVA_Logout(t.letter, password.length() > 0 ? password.data() : nullptr,
                              password.length(), 0);
    return rc == SVA_OK ? rc : PasswordFailure(t.letter, rc);
}

int CmdSetPassword(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    Secret password;
    if (!ReadNewSecret(o, &password)) return SVA_ERR_PARAM;
    // Without --hint the new password gets an empty hint, whereas CmdChangePassword keeps the
    // stored one.
    const std::string hint = o.hint.value_or("");
    const int rc = SVA_SetPassword_Hint(t.letter, password.data(), password.length(), hint.data(),
                                        static_cast<std::int32_t>(hint.size()), 0, nullptr, 1);
    // The password sent is a new one, so there is no attempt count to report as PasswordFailure
    // would.
    return rc == SVA_OK ? rc : Fail(rc);
}

int CmdChangePassword(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    std::string hint;
    if (o.hint) {
        hint = *o.hint;
    } else {
        // Without --hint the stored hint stays.
        char stored[SVA_MAX_HINT_LENGTH + 1] = {};
        // The buffer is zeroed and one byte longer than the length passed, which leaves room for
        // the final NUL. Reading the hint first also means that a failure ends the command before
        // any password is typed.
        if (int rc = SVA_GetPassword_Hint(t.letter, stored, SVA_MAX_HINT_LENGTH)) return Fail(rc);
        hint = stored;
    }
    Secret oldPassword;
    Secret newPassword;
    // With --password-stdin this takes three lines: the old password, then the new one twice.
    if (!ReadSecret(o, "Old password: ", &oldPassword) || !ReadNewSecret(o, &newPassword)) {
        return SVA_ERR_PARAM;
    }
    const int rc = SVA_ChangePassword_Hint(t.letter, oldPassword.data(), oldPassword.length(),
                                           newPassword.data(), newPassword.length(), hint.data(),
                                           static_cast<std::int32_t>(hint.size()));
    return rc == SVA_OK ? rc : PasswordFailure(t.letter, rc);
}

int CmdDisablePassword(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    Secret password;
    if (!ReadSecret(o, "Password: ", &password)) return SVA_ERR_PARAM;
    // When the password is piped in, standard input is no terminal, so --yes must be given too.
    if (!Confirm(o, "Switch the password of " + LetterText(t.letter) + ": off?")) {
        return SVA_ERR_PARAM;
    }
    const int rc = SVA_DisablePassword(t.letter, password.data(), password.length());
    return rc == SVA_OK ? rc : PasswordFailure(t.letter, rc);
}

int CmdHint(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    char hint[SVA_MAX_HINT_LENGTH + 1] = {};
    if (int rc = SVA_GetPassword_Hint(t.letter, hint, SVA_MAX_HINT_LENGTH)) return Fail(rc);
    std::cout << hint << "\n";
    return SVA_OK;
}

int CmdReset(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    // This command asks for no password, only for the confirmation.
    if (!Confirm(o, "Reset " + LetterText(t.letter) +
                        ":? Everything on the secure partition is erased.")) {
        return SVA_ERR_PARAM;
    }
    const int rc = SVA_ResetPassword(t.letter, "SECURE", 1);
    return rc == SVA_OK ? rc : Fail(rc);
}

int CmdResize(const CliOptions& o) {
    Session session;
    const Target t = Open(o, session);
    if (t.result != SVA_OK) return t.result;
    // Also reached when the option is left out, since publicMb starts at 0. Both size checks
    // precede the question, so nobody confirms a resize that is then refused.
    if (o.publicMb == 0) return Usage("--public-mb must be a size in MiB above 0");
    // The sector count must fit 32 bits. The limit is 4294967295 / 2048 = 2097151 MiB; one more
    // would multiply to 2^32 and wrap to 0 sectors.
    if (o.publicMb > UINT32_MAX / kSectorsPerMiB) {
        const std::string text = "--public-mb " + std::to_string(o.publicMb) +
                                 " is more than the largest size a drive can have (" +
                                 std::to_string(UINT32_MAX / kSectorsPerMiB) + " MiB)";
        return Usage(text.c_str());
    }
    if (!Confirm(o, "Resize " + LetterText(t.letter) +
                        ":? Both partitions are reformatted and their files lost.")) {
        return SVA_ERR_PARAM;
    }
    // 100 MiB is passed as 100 * 2048 = 204800 sectors.
    const int rc =
        SVA_ResizePublicPartition(t.letter, o.publicMb * kSectorsPerMiB, "PUBLIC", "SECURE", 1);
    return rc == SVA_OK ? rc : Fail(rc);
}
