/*
 * Runs programs and child processes over pipes, with fork and exec. Run and Child both go through
 * Start, which puts the pipe ends in place as standard streams, and StatusOf, which waits for the
 * process and turns its end into a number. Run gathers output until the pipe ends and only then
 * waits; a Child keeps its pipes open, so that test and child can exchange single bytes, Send with
 * Hear and Tell with Receive.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "TestHost.h"

namespace testhost {

void SetEnv(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
    ::unsetenv(name.c_str());
}

std::filesystem::path MakeTempDir(const std::string& prefix) {
    // mkdtemp replaces the six X in place, so the pattern must be a string of our own. The result
    // is an empty path when the folder cannot be made.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

std::optional<std::string> NoLinuxTools() {
    return std::nullopt;
}

namespace {

// Starts argv with its standard input from `in` and its output (and error,
// with `withError`) into `out`; -1 when it cannot.
pid_t Start(const std::vector<std::string>& argv, int in, int out, bool withError) {
    // The pointers borrow the strings of argv, which must outlive the call. The list is built
    // before the fork, so the child has nothing left to allocate.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    // The copies dup2 makes stay open across exec, while the pipe ends themselves are closed by
    // O_CLOEXEC. When exec fails the child ends with status 127.
    if (pid == 0) {
        if (in >= 0) ::dup2(in, 0);
        ::dup2(out, 1);
        if (withError) ::dup2(out, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

int StatusOf(pid_t pid) {
    int status = 0;
    // A signal may interrupt the wait, which then starts again. A process ended by a signal has no
    // exit status and gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string SelfPath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input) {
    RunResult result;
    int out[2], in[2];
    // Without O_CLOEXEC a program started at the same time by another thread would inherit these
    // ends and hold the pipe open, and the reading below would not end with this program.
    if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) return result;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    const pid_t pid = Start(argv, in[0], out[1], true);
    ::close(in[0]);
    ::close(out[1]);
    // A program that ends without reading its input must not end the test (once
    // for the whole program: tests run programs from several threads at once).
    static const auto ignored = ::signal(SIGPIPE, SIG_IGN);
    static_cast<void>(ignored);
    if (!input.empty()) {
        const ssize_t written = ::write(in[1], input.data(), input.size());
        static_cast<void>(written);  // what it said still counts when it read nothing
    }
    ::close(in[1]);
    char buffer[4096];
    ssize_t n;
    // Reads to the end before waiting: a program that fills the pipe would otherwise block while
    // the test waits for it.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (pid > 0) result.status = StatusOf(pid);
    return result;
}

void Tell(char c) {
    if (::write(1, &c, 1) != 1) ::_exit(3);
}

char Hear() {
    char c = 0;
    return ::read(0, &c, 1) == 1 ? c : 0;
}

struct Child::Process {
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
};

Child::Child(ProgramTag, const std::vector<std::string>& argv) : process_(new Process) {
    int up[2], down[2];
    if (::pipe2(up, O_CLOEXEC) != 0) return;
    if (::pipe2(down, O_CLOEXEC) != 0) {
        ::close(up[0]);
        ::close(up[1]);
        return;
    }
    // Standard error is not redirected, so what the child writes there appears with the test's
    // own.
    process_->pid = Start(argv, down[0], up[1], false);
    ::close(down[0]);
    ::close(up[1]);
    process_->toChild = down[1];
    process_->fromChild = up[0];
}

Child::~Child() {
    Kill();
    delete process_;  // a complete type only here
}

bool Child::Started() const {
    return process_->pid > 0;
}

char Child::Receive() {
    char c = 0;
    return ::read(process_->fromChild, &c, 1) == 1 ? c : 0;
}

bool Child::Send(char c) {
    return ::write(process_->toChild, &c, 1) == 1;
}

// May be called again, and after Wait: the pid and both descriptors are reset to -1 once used, so
// nothing is killed or closed twice.
void Child::Kill() {
    if (process_->pid > 0) {
        ::kill(process_->pid, SIGKILL);
        StatusOf(process_->pid);
        process_->pid = -1;
    }
    for (int* fd : {&process_->toChild, &process_->fromChild}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

int Child::Wait() {
    // The end of its input releases a child blocked in Hear. The other pipe stays open, so bytes
    // already sent can still be received after Wait.
    if (process_->toChild >= 0) ::close(process_->toChild);
    process_->toChild = -1;
    const int status = process_->pid > 0 ? StatusOf(process_->pid) : -1;
    process_->pid = -1;
    return status;
}

void KillProgramsUnder(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the folders of /proc with purely numeric names are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (ec || exe.string().rfind(dir.string(), 0) != 0) continue;
        ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
    }
}

}  // namespace testhost
