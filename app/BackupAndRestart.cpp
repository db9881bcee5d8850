#include "app/BackupAndRestart.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/AppState.h"
#include "app/VolumeUtil.h"
#include "app/piSingleApplication.h"
#include "platform/Platform.h"
#include "transport/DebugLog.h"

BackupOutcome BackupAndRestart(const char* argv0, const char* argv1, piSingleApplication& app) {
    DebugLog("QDesktopServices::storageLocation\n");
    // Each drive letter the program is started from gets a directory of its own; a
    // program that runs from no drive has nothing to keep a copy of.
    const auto letter = platform::Get().drives().DriveLetterOfPath(
        QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath().toStdString());
    if (!letter) return BackupOutcome::kContinue;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                        QLatin1Char('/') + QChar::fromLatin1(*letter);
    DebugLog("copy file to user application backup dir\n");
    DebugLog("backup>>[%s]\n", dir.toLocal8Bit().constData());
    if (!QDir().mkpath(dir)) return BackupOutcome::kContinue;

    QString program = dir + QLatin1Char('/') + QString::fromLocal8Bit(appFile);
    const bool copied = CopyAppToFolder(dir);
    DebugLog("copy it>>[%d]\n", copied ? 1 : 0);
    if (!copied) return BackupOutcome::kRefused;

    program = QFileInfo(program).absoluteFilePath();
    DebugLog("close self and start-->[%s]\n", program.toLocal8Bit().constData());
    DebugLog("ifndef _DEBUG");
    const QStringList arguments = {QString::fromLocal8Bit(serial), QString::fromLocal8Bit(argv0),
                                   QString::fromLocal8Bit(argv1 ? argv1 : "")};
    DebugLog("%s\n", arguments.join(QStringLiteral(" ; ")).toLocal8Bit().constData());
    DebugLog("process.startDetached[%s]\n", program.toLocal8Bit().constData());
    // The copy takes the same instance lock: it must be free before the copy starts.
    app.unlock();
    QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    DebugLog("leave");
    const int rc = SVA_CloseAPI();
    DebugLog("SVA_CloseAPI[%d] line:[%s][%d]\n", rc, "main", __LINE__);
    CloseDriveWindows(*letter);
    return BackupOutcome::kRestarted;
}
