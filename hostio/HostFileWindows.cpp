#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "hostio/HostFile.h"

namespace hostio {

namespace {

HANDLE H(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// A lock far beyond any data: Windows locks keep other handles from reading
// and writing the bytes they cover, and the files locked here are also read,
// written and mapped.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

std::int64_t Ns(const FILETIME& t) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
    return ticks * 100;
}

FileIdentity IdentityOfHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return {};
    FileIdentity id;
    id.exists = true;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    id.mtimeNs = Ns(info.ftLastWriteTime);
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
        id.ctimeNs = basic.ChangeTime.QuadPart * 100;
    }
    return id;
}

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// One transfer moves at most this much.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

bool LockRange(std::intptr_t handle, DWORD flags) {
    if (handle == -1) return false;
    OVERLAPPED o{};
    o.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(H(handle), flags | LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o) != 0;
}

// FILE_INFO_BY_HANDLE_CLASS's FileRenameInfoEx, which mingw-w64 hides behind a
// version test that no _WIN32_WINNT value passes.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The rename of POSIX systems: the old file leaves its name even while open,
// provided every handle on it shares deletion (those of File and IdentityOf
// do). Windows 10 1709 and later, on NTFS; false wherever it is not supported.
bool RenameLikePosix(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    const std::wstring target = std::filesystem::absolute(to, ec).wstring();
    if (ec) return false;
    HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.data(), nameBytes);
    const bool done = SetFileInformationByHandle(h, kFileRenameInfoEx, info,
                                                 static_cast<DWORD>(buffer.size())) != 0;
    CloseHandle(h);
    return done;
}

}  // namespace

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (RenameLikePosix(from, to)) return true;
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        // Elsewhere (older Windows, FAT, wine) a rename cannot replace a file
        // that any handle has open, even one that shares deletion or only reads
        // attributes; waiting for readers that take no lock could last for
        // ever. But such a file can be moved away: the old version leaves under
        // a name of its own, deleted at once (it goes with its last reader), and
        // the new one takes the freed name. In between the name is missing, for
        // one rename: readers that find it so while the side file is still
        // there look again.
        static std::atomic<unsigned> asides{0};
        std::filesystem::path aside = to;
        aside +=
            kRenameAside + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++asides);
        if (MoveFileExW(to.c_str(), aside.c_str(), 0)) {
            if (MoveFileExW(from.c_str(), to.c_str(), 0)) {
                DeleteFileW(aside.c_str());
                return true;
            }
            error = GetLastError();
            MoveFileExW(aside.c_str(), to.c_str(), 0);
        } else {
            error = GetLastError();
        }
    }
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES : EIO;
    return false;
}

FileIdentity IdentityOf(const std::filesystem::path& file) {
    // Attributes only, and every sharing mode: looking must never get in the
    // way of a writer replacing the file.
    HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    FileIdentity id = IdentityOfHandle(h);
    CloseHandle(h);
    return id;
}

File::File(const std::filesystem::path& path, OpenMode mode) {
    const DWORD access = mode == OpenMode::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Only readers let the file be deleted or replaced while open: with
    // FILE_SHARE_DELETE on a file that is written, a removal would only mark it
    // and leave its folder impossible to remove (which std::filesystem::remove_all
    // then retries for ever).
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (mode == OpenMode::kRead) share |= FILE_SHARE_DELETE;
    const DWORD disposition = mode == OpenMode::kCreate ? OPEN_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        openError_ = std::system_category().message(static_cast<int>(GetLastError()));
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

void File::Close() {
    if (handle_ != -1) CloseHandle(H(handle_));
    handle_ = -1;
}

std::int64_t File::ReadAt(void* out, std::size_t length, std::uint64_t offset) const {
    if (handle_ == -1) return -1;
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < length) {
        OVERLAPPED o = At(offset + done);
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min(length - done, kMaxTransfer));
        if (!ReadFile(H(handle_), bytes + done, ask, &n, &o)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

bool File::WriteAt(const void* in, std::size_t length, std::uint64_t offset) {
    if (handle_ == -1) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    std::size_t done = 0;
    while (done < length) {
        OVERLAPPED o = At(offset + done);
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min(length - done, kMaxTransfer));
        if (!WriteFile(H(handle_), bytes + done, ask, &n, &o) || n == 0) return false;
        done += n;
    }
    return true;
}

bool File::Size(std::uint64_t* bytes) const {
    LARGE_INTEGER size{};
    if (handle_ == -1 || !GetFileSizeEx(H(handle_), &size)) return false;
    *bytes = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool File::Resize(std::uint64_t bytes) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
    return handle_ != -1 &&
           SetFileInformationByHandle(H(handle_), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool File::MakeSparse() {
    DWORD returned = 0;
    return handle_ != -1 && DeviceIoControl(H(handle_), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                                            &returned, nullptr) != 0;
}

bool File::ZeroRange(std::uint64_t offset, std::uint64_t length) {
    if (handle_ == -1) return false;
    // On a file that is not sparse this would write the zeros: only a sparse
    // file frees the range.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(H(handle_), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0) {
        return false;
    }
    FILE_ZERO_DATA_INFORMATION zero{};
    zero.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
    zero.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(offset + length);
    DWORD returned = 0;
    return DeviceIoControl(H(handle_), FSCTL_SET_ZERO_DATA, &zero, sizeof zero, nullptr, 0,
                           &returned, nullptr) != 0;
}

std::vector<Range> File::AllocatedRanges(std::uint64_t offset, std::uint64_t length) const {
    const std::vector<Range> whole{{offset, length}};
    if (handle_ == -1 || length == 0) return whole;
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
    query.Length.QuadPart = static_cast<LONGLONG>(length);
    std::vector<Range> ranges;
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> found(64);
    while (true) {
        DWORD returned = 0;
        const BOOL done = DeviceIoControl(
            H(handle_), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, found.data(),
            static_cast<DWORD>(found.size() * sizeof found[0]), &returned, nullptr);
        if (!done && GetLastError() != ERROR_MORE_DATA) return whole;
        const std::size_t count = returned / sizeof found[0];
        for (std::size_t i = 0; i < count; ++i) {
            ranges.push_back({static_cast<std::uint64_t>(found[i].FileOffset.QuadPart),
                              static_cast<std::uint64_t>(found[i].Length.QuadPart)});
        }
        if (done) return ranges;
        if (count == 0) return whole;
        const std::uint64_t next = ranges.back().offset + ranges.back().length;
        query.FileOffset.QuadPart = static_cast<LONGLONG>(next);
        query.Length.QuadPart = static_cast<LONGLONG>(offset + length - next);
    }
}

std::uint64_t File::AllocatedBytes() const {
    FILE_STANDARD_INFO info{};
    if (handle_ == -1 ||
        !GetFileInformationByHandleEx(H(handle_), FileStandardInfo, &info, sizeof info)) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
}

FileIdentity File::Identity() const {
    return handle_ == -1 ? FileIdentity{} : IdentityOfHandle(H(handle_));
}

bool File::Lock() {
    return LockRange(handle_, 0);
}

bool File::TryLock() {
    return LockRange(handle_, LOCKFILE_FAIL_IMMEDIATELY);
}

bool File::Unlock() {
    if (handle_ == -1) return false;
    OVERLAPPED o{};
    o.OffsetHigh = kLockOffsetHigh;
    return UnlockFileEx(H(handle_), 0, 1, 0, &o) != 0;
}

SharedMapping::SharedMapping(File& file, std::size_t bytes) : bytes_(bytes) {
    if (!file.ok()) return;
    HANDLE mapping = CreateFileMappingW(H(file.handle_), nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(bytes), nullptr);
    if (mapping == nullptr) return;
    data_ = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
    if (data_ == nullptr) {
        CloseHandle(mapping);
        return;
    }
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
}

SharedMapping::~SharedMapping() {
    if (data_ != nullptr) UnmapViewOfFile(data_);
    if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
}

void ShareWithEveryone(const std::filesystem::path&) {}

int ProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

void OpenClosedStandardStreams() {
    // Files are handles here, never numbered in order: a missing standard
    // handle cannot be taken by a file opened later.
}

}  // namespace hostio
