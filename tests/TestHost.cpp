// The part of the child-process protocol both sides share.
#include <cstring>
#include <fstream>
#include <map>

#include "TestHost.h"

namespace testhost {

namespace {

constexpr const char* kChildFlag = "--test-child";

// A static inside the function is built on first use. Registrations are namespace-scope objects in
// other source files, whose initialisation order is not fixed, so a plain global map might not
// exist yet when the first of them writes to it.
std::map<std::string, ChildBody>& Bodies() {
    static std::map<std::string, ChildBody> bodies;
    return bodies;
}

}  // namespace

ChildRegistration::ChildRegistration(const char* name, ChildBody body) {
    Bodies()[name] = body;
}

// No value means an ordinary test run. A name that nobody registered gives status 125 instead of
// falling through to the whole test suite.
std::optional<int> RunChildIfAsked(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], kChildFlag) != 0) return std::nullopt;
    const auto it = Bodies().find(argv[2]);
    if (it == Bodies().end()) return 125;
    // For the arguments "prog --test-child Part a b" the body of Part gets {"a", "b"}.
    return it->second(std::vector<std::string>(argv + 3, argv + argc));
}

std::vector<std::string> ChildArguments(const std::string& name,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> all{kChildFlag, name};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The child is this same program started again, so its main reaches RunChildIfAsked with these
// arguments.
Child::Child(const std::string& name, const std::vector<std::string>& args)
    : Child(ProgramTag{}, [&] {
          std::vector<std::string> argv{SelfPath()};
          for (auto& a : ChildArguments(name, args)) argv.push_back(a);
          return argv;
      }()) {}

Child Child::Program(const std::vector<std::string>& argv) {
    return Child(ProgramTag{}, argv);
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    bool inWord = false, quoted = false;
    for (const char c : line) {
        if (c == '\'') {
            // A quote starts a word even when nothing follows in it, so '' gives an empty word. In
            // a 'b c'd the quoted part and the d join: the words are "a" and "b cd".
            quoted = !quoted;
            if (!inWord) words.emplace_back();
            inWord = true;
        } else if (c == ' ' && !quoted) {
            inWord = false;
        } else {
            if (!inWord) words.emplace_back();
            inWord = true;
            words.back() += c;
        }
    }
    return words;
}

RunResult Run(const std::vector<std::string>& argv) {
    return Run(argv, std::string());
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    // In pieces, not by the size the system states: files under /proc state none.
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    std::vector<char> piece(1 << 16);
    while (in) {
        // The last read comes up short and ends the loop, but its bytes still count, hence gcount.
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        bytes.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

}  // namespace testhost
