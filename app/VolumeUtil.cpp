/*
 * Works on a drive's volumes by letter and on the program's own file, with the platform layer
 * doing the windows, formatting and mount lookups. A copy onto a drive is a chain: _CopyAppFile
 * waits for the mount and finds its folder, CopyAppToFolder clears the old copy, and CopyFileBytes
 * moves the bytes and adds the owner's permissions. The chain blocks the calling thread while it
 * sleeps. The globals appFilePath and appFile name the source and must be set beforehand.
 */
#include "app/VolumeUtil.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/AppState.h"
#include "platform/Platform.h"
#include "transport/DebugLog.h"

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether `title` contains `needle`, letters compared without regard to case.
bool ContainsNoCase(const std::string& title, const std::string& needle) {
    if (needle.size() > title.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= title.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; same && j < needle.size(); ++j)
            same = Upper(title[i + j]) == Upper(needle[j]);
        if (same) return true;
    }
    return false;
}

// A destination that is a running program cannot be replaced: the copy in use.
bool RunningProgram(const QByteArray& path) {
    // Mode r+b asks for write access without creating or emptying the file, so the probe leaves an
    // existing copy as it was. A missing file fails with a different error and counts as not
    // running.
    std::FILE* file = std::fopen(path.constData(), "r+b");
    if (file != nullptr) {
        std::fclose(file);
        return false;
    }
    return errno == ETXTBSY;
}

}  // namespace

QString AppExecutablePath() {
    return QString::fromLocal8Bit(appFilePath) + QLatin1Char('/') + QString::fromLocal8Bit(appFile);
}

void CloseDriveWindows(char letter) {
    if (letter == 0) return;
    const std::string root = std::string(1, letter) + ":\\";
    const std::string paren = std::string("(") + letter + ":";
    platform::Desktop& desktop = platform::Get().desktop();
    for (const platform::TopLevelWindow& window : desktop.EnumerateTopLevelWindows()) {
        if (window.title.empty()) continue;
        const std::string title = window.title.substr(0, 260);
        if (ContainsNoCase(title, root) || ContainsNoCase(title, paren))
            desktop.RequestCloseWindow(window.id);
    }
}

void FormatNTFS(char letter, const char* label) {
    DebugLog(" FormatNTFS %c\n", letter);
    platform::Desktop& desktop = platform::Get().desktop();
    // A system that cannot be asked is taken for one whose format tool makes NTFS.
    const auto facts = platform::Get().system().Facts();
    if (facts && facts->convertsToNtfsInPlace) {
        DebugLog(" FormatNTFS -->XP\n");
        desktop.ConvertToNtfs(letter);
    } else {
        DebugLog("ShellExecuteEx\n");
        desktop.FormatNtfs(letter, label != nullptr ? label : "");
    }
    DebugLog("NTFS OK\n");
}

int GetAppSizeMB() {
    const QString path = AppExecutablePath();
    DebugLog("SourceFolder [%s]\n", path.toLocal8Bit().constData());
    // A file of 3.5 MiB has 3670016 bytes, which gives 3584 and then 3. QFileInfo reports size 0
    // for a missing file, so the result is then 0.
    return static_cast<int>(QFileInfo(path).size() / 1024 / 1024);
}

bool CopyAppToFolder(const QString& folder) {
    const QByteArray source = AppExecutablePath().toLocal8Bit();
    const QByteArray destination =
        (folder + QLatin1Char('/') + QString::fromLocal8Bit(appFile)).toLocal8Bit();
    DebugLog("CopyFile [%s]\n", source.constData());
    DebugLog("\t to[%s]\n", destination.constData());
    // The probe must come before the removal: on Linux the name of a running program can be
    // removed, and the refusal would then no longer happen.
    if (RunningProgram(destination)) {
        DebugLog("Error opening destant file %s\n", std::strerror(ETXTBSY));
        return false;
    }
    // The result is ignored because there may be no old copy. Removing first also means that a
    // symbolic link of that name is replaced, not followed.
    std::remove(destination.constData());
    return CopyFileBytes(QString::fromLocal8Bit(source), QString::fromLocal8Bit(destination));
}

bool CopyFileBytes(const QString& sourcePath, const QString& destinationPath) {
    const QByteArray sourceName = sourcePath.toLocal8Bit();
    const QByteArray destinationName = destinationPath.toLocal8Bit();
    std::FILE* source = std::fopen(sourceName.constData(), "rb");
    if (source == nullptr) {
        DebugLog("Error opening source file %s\n", std::strerror(errno));
        return false;
    }
    std::FILE* destination = std::fopen(destinationName.constData(), "wb");
    if (destination == nullptr) {
        DebugLog("Error opening destant file %s\n", std::strerror(errno));
        std::fclose(source);
        return false;
    }
    DebugLog("Copy file %s to %s\n", sourceName.constData(), destinationName.constData());
    DebugLog("fseek SEEK_SET\n");
    std::fseek(source, 0, SEEK_SET);
    DebugLog("fseek SEEK_SET OK\n");
    bool ok = true;
    char block[256];
    // A file of 600 bytes goes over as 256, 256 and 88. A short write clears ok, which is tested
    // before the next read and ends the loop.
    for (std::size_t n; ok && (n = std::fread(block, 1, sizeof block, source)) > 0;) {
        ok = std::fwrite(block, 1, n, destination) == n;
        std::fflush(destination);
    }
    std::fclose(source);
    if (std::fclose(destination) != 0) ok = false;
    if (!ok) return false;

    const int mode = static_cast<int>(std::strtol("0777", nullptr, 8));
    DebugLog("i %d\n", mode);
    // The change is meant to clear a read-only copy and keep it runnable. On this
    // system 0777 would also let every other user rewrite a program that is about to
    // be started, so only the owner's bits of it are added.
    std::error_code ec;
    std::filesystem::permissions(
        destinationName.constData(),
        static_cast<std::filesystem::perms>(mode) & std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add, ec);
    // A failed permission change is only logged: the bytes are in place, and the function still
    // returns true.
    if (ec) {
        if (ec == std::errc::invalid_argument)
            DebugLog("Invalid parameter to chmod.\n");
        else
            DebugLog("Unexpected error in chmod. %d\n", ec.value());
    }
    platform::Get().sync().Sleep(1000);
    return true;
}

void _CopyAppFile(char letter) {
    DebugLog("_CopyAppFile:[%s][%d]\n", "_CopyAppFile", 567);
    char mountPath[4] = {};
    int rc = SVA_ERR_NO_MEDIA;
    int budget = 20000;
    // Both limits allow the same 67 rounds: 66 rounds take 19800 from the budget and leave 200,
    // and the 67th brings it to -100. The sleeps thus add up to about 20.1 s.
    for (int round = 0; round < 67 && budget > 0; ++round) {
        DebugLog("%s : %d(%d %s)\n", "_CopyAppFile", 573, letter, mountPath);
        rc = SVA_CheckMounted(letter, mountPath);
        mountPath[sizeof mountPath - 1] = 0;
        DebugLog("%s : %d\n", "_CopyAppFile", 575);
        platform::Get().sync().Sleep(300);
        budget -= 300;
        // Only the no-media answer leads to another round; success and other errors both end the
        // wait. The sleep comes first, so even a mounted drive costs 300 ms.
        if (rc != SVA_ERR_NO_MEDIA) break;
    }
    if (rc != 0) {
        DebugLog("timeout check mountPath :[%s][%d]\n", "_CopyAppFile", 593);
        return;
    }
    DebugLog("%s : %d\n", "_CopyAppFile", 587);
    // The mount path "X:" names the volume; the program's file goes where it really lives.
    const auto folder = platform::Get().drives().ResolveDrivePath(std::string(mountPath) + "/");
    if (folder)
        CopyAppToFolder(QString::fromStdString(folder->string()));
    else
        DebugLog("_CopyAppFile: no folder for [%s]\n", mountPath);
    DebugLog("%s : %d\n", "_CopyAppFile", 589);
}
