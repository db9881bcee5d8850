#include "app/piSingleApplication.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>

#include "MyHintDlg.h"
#include "app/AppState.h"
#include "app/Message.h"
#include "platform/Platform.h"
#include "transport/DebugLog.h"

piSingleApplication::piSingleApplication(int& argc, char** argv, const char* key)
    : QApplication(argc, argv), _key(key) {
    // The platform calls back on a thread of its own; the check runs on the GUI thread.
    // Only removals count, and only those noticed once discovery has armed the watch:
    // notices queued while start-up still searched are not taken up later.
    QPointer<piSingleApplication> self(this);
    _subscription =
        platform::Get().desktop().SubscribeDeviceChanges([self](platform::DeviceChange change) {
            if (change != platform::DeviceChange::kRemoval || !_deviceCheckEnabled ||
                _sdkBusyOnWorker)
                return;
            if (self) QMetaObject::invokeMethod(self, "_OnDeviceChange", Qt::QueuedConnection);
        });
}

piSingleApplication::~piSingleApplication() {
    platform::Get().desktop().UnsubscribeDeviceChanges(_subscription);
    DebugLog("piSingleApplication line:[%s][%d]\n", "piSingleApplication::~piSingleApplication",
             __LINE__);
    unlock();
}

QString piSingleApplication::LockPath(const QByteArray& key) {
#ifdef Q_OS_WIN
    // Windows has no runtime folder (Qt names the home folder): the user's own
    // temporary folder it is.
    QString dir = QDir::tempPath();
#else
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
#endif
    // The key may be any command-line text: only its digest names the file.
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return dir + QStringLiteral("/strongbox-") + QString::fromLatin1(digest.left(32)) +
           QStringLiteral(".lock");
}

bool piSingleApplication::tryLock() {
    if (_lock && _lock->isLocked()) return true;
    _lock = std::make_unique<QLockFile>(LockPath(_key));
    // Only a dead owner makes a lock stale, never its age.
    _lock->setStaleLockTime(0);
    return _lock->tryLock(0);
}

void piSingleApplication::unlock() {
    if (_lock) _lock->unlock();
    _lock.reset();
}

void piSingleApplication::_OnDeviceChange() {
    if (_removed || !_deviceCheckEnabled || _sdkBusyOnWorker) return;
    DebugLog("WM_DEVICECHANGE [%d]DBT_DEVICEREMOVECOMPLETE [%d]", 537, 32772);
    TokenListInfo table[kTokenCapacity];
    std::uint32_t count = 0;
    int rc = 0;
    // The notice does not tell arrivals from removals, nor which device it was: the
    // drive counts as present while any listed drive still shows its secure letter.
    const auto present = [&] {
        if (rc != 0) return false;
        for (std::uint32_t i = 0; i < count && i < kTokenCapacity; ++i) {
            if (table[i].secureLetter == _targetDriveSec) return true;
        }
        return false;
    };
    for (int round = 0; round < 6; ++round) {
        platform::Get().sync().Sleep(1000);
        rc = _ListTokens(table, &count);
        if (present()) break;
    }
    if (!present()) _OnDeviceRemoved();
}

void piSingleApplication::_OnDeviceRemoved() {
    DebugLog("piSingleApplication line:[%s][%d]\n", "piSingleApplication::_OnDeviceRemoved",
             __LINE__);
    _removed = true;
    ShowMessage(QObject::tr("Device removed!"));
    DebugLog("piSingleApplication line:[%s][%d]\n", "piSingleApplication::_OnDeviceRemoved",
             __LINE__);
    // exit() ends every running event loop, the open dialog's included.
    QCoreApplication::exit(0);
}
