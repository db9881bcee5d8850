#include "platform/FileMutex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "hostio/HostFile.h"

namespace platform {

struct FileMutex::Shared {
    std::filesystem::path file;
    int pid = 0;  // a forked child shares the parent's open file, so it needs its own
    hostio::File lockFile;
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;  // also set while the owner is still acquiring the file lock
    int depth = 0;
    std::deque<std::thread::id> waiting;  // this process's threads, in the order they asked
};

namespace {

constexpr char kHeld = '1';
constexpr char kFree = '0';

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::filesystem::path, std::weak_ptr<FileMutex::Shared>>& Registry() {
    static std::map<std::filesystem::path, std::weak_ptr<FileMutex::Shared>> r;
    return r;
}

}  // namespace

FileMutex::FileMutex(const std::filesystem::path& lockFile) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto& registry = Registry();
    auto it = registry.find(lockFile);
    if (it != registry.end()) shared_ = it->second.lock();
    if (shared_ && shared_->pid == hostio::ProcessId()) return;
    shared_ = std::make_shared<Shared>();
    shared_->file = lockFile;
    shared_->pid = hostio::ProcessId();
    shared_->lockFile = hostio::File(lockFile, hostio::OpenMode::kCreate);
    registry[lockFile] = shared_;
}

FileMutex::~FileMutex() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto file = shared_->file;
    shared_.reset();
    auto it = Registry().find(file);
    if (it != Registry().end() && it->second.expired()) Registry().erase(it);
}

bool FileMutex::Valid() const {
    return shared_->lockFile.ok();
}

WaitResult FileMutex::Wait(std::uint32_t timeoutMs) {
    Shared& s = *shared_;
    if (!s.lockFile.ok()) return WaitResult::kFailed;
    const auto self = std::this_thread::get_id();
    const bool infinite = timeoutMs == kInfiniteWait;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.owner == self) {
        ++s.depth;
        return WaitResult::kSignaled;
    }
    // Threads of this process take turns in the order they asked, as waiters on
    // a kernel mutex do: a thread that releases and asks again at once must not
    // keep the others out until their waits run out.
    s.waiting.push_back(self);
    auto turn = [&] { return s.owner == std::thread::id() && s.waiting.front() == self; };
    bool ours = true;
    if (infinite) {
        s.released.wait(lock, turn);
    } else {
        ours = s.released.wait_until(lock, deadline, turn);
    }
    s.waiting.erase(std::find(s.waiting.begin(), s.waiting.end(), self));
    if (!ours) {
        s.released.notify_all();  // the next in line may go now
        return WaitResult::kTimeout;
    }
    s.owner = self;  // other threads of this process wait here while we take the file lock
    lock.unlock();

    // The file lock has no time-out: poll with a growing interval while another process holds it.
    auto pause = std::chrono::microseconds(100);
    bool taken = false;
    while (true) {
        if (infinite ? s.lockFile.Lock() : s.lockFile.TryLock()) {
            taken = true;
            break;
        }
        if (infinite || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }

    char marker = kFree;
    bool abandoned = false;
    if (taken) {
        abandoned = s.lockFile.ReadAt(&marker, 1, 0) == 1 && marker == kHeld;
        marker = kHeld;
        if (!s.lockFile.WriteAt(&marker, 1, 0)) abandoned = false;
    }
    lock.lock();
    if (!taken) {
        s.owner = std::thread::id();
        s.released.notify_all();
        return infinite ? WaitResult::kFailed : WaitResult::kTimeout;
    }
    s.depth = 1;
    return abandoned ? WaitResult::kAbandoned : WaitResult::kSignaled;
}

int FileMutex::Waiting() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return static_cast<int>(shared_->waiting.size());
}

bool FileMutex::Release() {
    Shared& s = *shared_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.owner != std::this_thread::get_id() || s.depth == 0) return false;
    if (--s.depth > 0) return true;
    const char marker = kFree;
    bool ok = s.lockFile.WriteAt(&marker, 1, 0);
    ok = s.lockFile.Unlock() && ok;
    s.owner = std::thread::id();
    s.released.notify_all();
    return ok;
}

std::string SanitisedObjectName(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
        if (out.size() >= 80) break;
    }
    if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
    // FNV-1a of the full name keeps "a/b" and "a_b" (and long names) apart.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(hash));
    return out + suffix;
}

}  // namespace platform
