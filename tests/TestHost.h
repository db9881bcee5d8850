// What the tests need from the host system beyond the standard library, with
// one side for POSIX systems and one for Windows: the environment, temporary
// folders, running a program without a shell, and child processes that run a
// part of the test program itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testhost {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// A new, empty folder under the system's temporary folder.
std::filesystem::path MakeTempDir(const std::string& prefix);

// Whether this system has the Linux tools some checks use (mkfs.fat, fsck.fat,
// mtools, blkid); the reason to skip when not.
std::optional<std::string> NoLinuxTools();

struct RunResult {
    int status = -1;     // exit status; -1 when it did not start or did not exit
    std::string output;  // standard output and error, interleaved
};
// Runs program argv[0] with the other arguments as they are: no shell, no quoting.
// `input` (a few KiB at most: it is written before anything is read) is the
// program's standard input, which then ends.
RunResult Run(const std::vector<std::string>& argv, const std::string& input);
RunResult Run(const std::vector<std::string>& argv);

// A registered part of the test program, run in a child process by Child.
// It talks to the test over Tell/Hear; its result is the child's exit status.
using ChildBody = int (*)(const std::vector<std::string>& args);
struct ChildRegistration {
    ChildRegistration(const char* name, ChildBody body);
};
#define TEST_CHILD(name)                                                 \
    int name(const std::vector<std::string>& args);                      \
    const ::testhost::ChildRegistration name##Registration(#name, name); \
    int name(const std::vector<std::string>& args)

// In a child: one byte to the test, and the next byte from it (0 once the test
// closed its side or ended: a child waiting in Hear() never outlives it).
void Tell(char c);
char Hear();

// The words of `line`: separated by spaces, a part in single quotes kept whole
// (without its quotes), as a POSIX shell splits a simple command.
std::vector<std::string> Words(const std::string& line);

// The whole of a file's bytes ("" when it cannot be read), in one read: test code
// is built without optimisation, where copying through stream iterators costs
// seconds for the images the tests compare.
std::string ReadWholeFile(const std::filesystem::path& file);

// The test program's own file.
std::string SelfPath();

// Ends at once every process of this user whose program file lies under `dir`.
void KillProgramsUnder(const std::filesystem::path& dir);

// Runs the child part `name` when this process was started as a Child; the
// test program's main returns what this returns, if anything.
std::optional<int> RunChildIfAsked(int argc, char** argv);

// The arguments that make the test program run child part `name` (for Child).
std::vector<std::string> ChildArguments(const std::string& name,
                                        const std::vector<std::string>& args);

class Child {
public:
    Child(const std::string& name, const std::vector<std::string>& args = {});
    // Another program, argv[0] with its arguments: Receive() reads its standard
    // output, Send() writes its standard input.
    static Child Program(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const;
    char Receive();  // 0 once the child ended
    bool Send(char c);
    // Ends the child at once, as a crash or a kill would, and waits for it.
    void Kill();
    // Closes the child's input and waits for its exit status (-1: it did not exit).
    int Wait();

private:
    struct ProgramTag {};
    Child(ProgramTag, const std::vector<std::string>& argv);
    struct Process;
    Process* process_;
};

}  // namespace testhost
