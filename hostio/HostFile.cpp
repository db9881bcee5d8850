// What both sides build from the services they provide.
#include "hostio/HostFile.h"

namespace hostio {

File::~File() {
    Close();
}

File::File(File&& other) noexcept : handle_(other.handle_), openError_(other.openError_) {
    // The source must give up the handle, or its destructor would close the file under the new
    // owner.
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        openError_ = other.openError_;
        other.handle_ = -1;
    }
    return *this;
}

bool File::ok() const {
    return handle_ != -1;
}

bool AppendLocked(const std::filesystem::path& file, const std::string& text) {
    File out(file, OpenMode::kCreate);
    if (!out.Lock()) return false;
    // The end is measured only once the lock is held: taken earlier, two appenders could pick the
    // same offset and overwrite each other.
    std::uint64_t end = 0;
    const bool done = out.Size(&end) && out.WriteAt(text.data(), text.size(), end);
    out.Unlock();
    return done;
}

}  // namespace hostio
