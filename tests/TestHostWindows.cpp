/*
 * Runs programs and child processes with CreateProcessW and anonymous pipes. The argument list
 * becomes one quoted command line, and only the child's end of each pipe can be inherited. Run
 * writes the input, reads the output to its end and then takes the exit status; a Child keeps its
 * pipe ends for exchanging single bytes. StatusOf both waits for a process and closes its handle,
 * so whoever holds the handle must forget it afterwards.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdlib>
#include <random>

#include "TestHost.h"

namespace testhost {

void SetEnv(const std::string& name, const std::string& value) {
    // Both the C runtime's copy (getenv) and the process's (children, the
    // system's own calls) must see it.
    ::_putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void UnsetEnv(const std::string& name) {
    ::_putenv_s(name.c_str(), "");
    // A null value removes the variable from the process's environment.
    SetEnvironmentVariableA(name.c_str(), nullptr);
}

std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir = std::filesystem::temp_directory_path() /
                         (prefix + std::to_string(random()) + std::to_string(random()));
        std::error_code ec;
        // create_directory returns false for a folder that is already there, so a name in use
        // leads to another attempt and only a folder made here is returned. After 100 failures the
        // path is empty.
        if (std::filesystem::create_directory(dir, ec)) return dir;
    }
    return {};
}

std::optional<std::string> NoLinuxTools() {
    return "mkfs.fat, fsck.fat, mtools, blkid and a POSIX shell are Linux tools";
}

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures, the second fills the string. As the length is passed
    // explicitly, no terminator is counted.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// One argument as the C runtime's command-line parser gives it back.
std::wstring Quoted(const std::string& arg) {
    const std::wstring in = Wide(arg);
    // An empty argument has to be written as a pair of quotes, or it would vanish from the command
    // line.
    if (!in.empty() && in.find_first_of(L" \t\n\v\"") == std::wstring::npos) return in;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : in) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash followed by a quote becomes 1
        // * 2 + 1 = 3 backslashes and the quote; one followed by a letter stays one.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& a : argv) line += (line.empty() ? L"" : L" ") + Quoted(a);
    return line;
}

// A pipe whose `childEnd` (0: read end, 1: write end) the child inherits.
bool InheritablePipe(HANDLE ends[2], int childEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&ends[0], &ends[1], &inherit, 0)) return false;
    // Takes the inheritance back from the end the test keeps. If the child held a copy of the
    // write end of its own input, that input would never end.
    SetHandleInformation(ends[1 - childEnd], HANDLE_FLAG_INHERIT, 0);
    return true;
}

HANDLE Start(const std::vector<std::string>& argv, HANDLE in, HANDLE out, HANDLE err) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // CreateProcessW may change the command line it is given, so it needs a buffer that can be
    // written. With no program name passed, the first word of the line names the program.
    std::wstring line = CommandLine(argv);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return nullptr;
    }
    // Closing the thread handle does not stop the thread. The process handle goes to the caller,
    // who gives it up through StatusOf.
    CloseHandle(info.hThread);
    return info.hProcess;
}

int StatusOf(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const int status = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
    CloseHandle(process);
    return status;
}

void CloseIfOpen(HANDLE& h) {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
}

}  // namespace

std::string SelfPath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and the whole buffer size returned, so only a smaller
        // count means the path is complete. Otherwise the buffer doubles, from 260 to 520
        // characters and so on.
        if (n < path.size()) {
            path.resize(n);
            return std::filesystem::path(path).string();
        }
        path.resize(path.size() * 2);
    }
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input) {
    RunResult result;
    HANDLE out[2], in[2];
    if (argv.empty() || !InheritablePipe(out, 1)) return result;
    if (!InheritablePipe(in, 0)) {
        CloseHandle(out[0]);
        CloseHandle(out[1]);
        return result;
    }
    HANDLE process = Start(argv, in[0], out[1], out[1]);
    // The child has its own copies by now. While the test still held the write end of the output,
    // the reading below would not end.
    CloseHandle(in[0]);
    CloseHandle(out[1]);
    DWORD n = 0;
    if (!input.empty())
        WriteFile(in[1], input.data(), static_cast<DWORD>(input.size()), &n, nullptr);
    CloseHandle(in[1]);
    char buffer[4096];
    // ReadFile fails once every write end is closed, which ends the loop. If the program did not
    // start, that happens at once and the status stays -1.
    while (ReadFile(out[0], buffer, sizeof buffer, &n, nullptr) && n > 0)
        result.output.append(buffer, n);
    CloseHandle(out[0]);
    if (process != nullptr) result.status = StatusOf(process);
    return result;
}

void Tell(char c) {
    DWORD n = 0;
    // Once the test has closed its side, the child has nobody to talk to and ends with status 3.
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &c, 1, &n, nullptr) || n != 1) ExitProcess(3);
}

char Hear() {
    char c = 0;
    DWORD n = 0;
    return ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n == 1 ? c : 0;
}

struct Child::Process {
    HANDLE process = nullptr;
    HANDLE toChild = nullptr, fromChild = nullptr;
};

Child::Child(ProgramTag, const std::vector<std::string>& argv) : process_(new Process) {
    HANDLE up[2], down[2];
    if (!InheritablePipe(up, 1)) return;
    if (!InheritablePipe(down, 0)) {
        CloseHandle(up[0]);
        CloseHandle(up[1]);
        return;
    }
    // Standard error is the test's own, so only standard output reaches Receive.
    process_->process = Start(argv, down[0], up[1], GetStdHandle(STD_ERROR_HANDLE));
    CloseHandle(down[0]);
    CloseHandle(up[1]);
    process_->toChild = down[1];
    process_->fromChild = up[0];
}

Child::~Child() {
    Kill();
    delete process_;  // a complete type only here
}

bool Child::Started() const {
    return process_->process != nullptr;
}

char Child::Receive() {
    char c = 0;
    DWORD n = 0;
    return ReadFile(process_->fromChild, &c, 1, &n, nullptr) && n == 1 ? c : 0;
}

bool Child::Send(char c) {
    DWORD n = 0;
    return WriteFile(process_->toChild, &c, 1, &n, nullptr) && n == 1;
}

void Child::Kill() {
    if (process_->process != nullptr) {
        TerminateProcess(process_->process, 137);
        // TerminateProcess only asks for the end; StatusOf waits until it has happened and closes
        // the handle.
        StatusOf(process_->process);
        process_->process = nullptr;
    }
    CloseIfOpen(process_->toChild);
    CloseIfOpen(process_->fromChild);
}

int Child::Wait() {
    // Closing the input comes before the wait, because a child blocked in Hear ends only when its
    // input does. The output pipe stays open for Receive until Kill or the destructor.
    CloseIfOpen(process_->toChild);
    const int status = process_->process != nullptr ? StatusOf(process_->process) : -1;
    process_->process = nullptr;
    return status;
}

void KillProgramsUnder(const std::filesystem::path& dir) {
    // Paths compared as the system names them: any case, backslashes.
    const auto lower = [](std::wstring text) {
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
        return text;
    };
    const std::wstring prefix = lower(std::filesystem::absolute(dir).make_preferred().wstring());
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                                     entry.th32ProcessID);
        // Processes that this user may not open are passed over.
        if (process == nullptr) continue;
        std::wstring image(MAX_PATH * 4, L'\0');
        // Holds the buffer's capacity before the call and the path's length after it, to which the
        // string is then cut.
        DWORD size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process, 0, image.data(), &size)) {
            image.resize(size);
            if (lower(image).rfind(prefix, 0) == 0) TerminateProcess(process, 1);
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

}  // namespace testhost
