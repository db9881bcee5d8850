// The program's application object: one running copy per instance key, and the
// end of the program when its drive is pulled.
#pragma once

#include <QApplication>
#include <QLockFile>
#include <memory>

class piSingleApplication : public QApplication {
    Q_OBJECT
public:
    piSingleApplication(int& argc, char** argv, const char* key);
    ~piSingleApplication() override;

    // True when this is the only running copy with this key. The lock is a file lock
    // the system releases with the process, however the process ends.
    bool tryLock();
    // Gives the lock up early (before the program hands over to a restarted copy).
    void unlock();
    // Where the lock of `key` lives.
    static QString LockPath(const QByteArray& key);
    bool Removed() const { return _removed; }

public slots:
    void _OnDeviceRemoved();

private slots:
    // GUI thread: a device came or went; checks whether it was the program's drive.
    void _OnDeviceChange();

private:
    bool _removed = false;
    QByteArray _key;
    std::unique_ptr<QLockFile> _lock;
    int _subscription = 0;
};
