#include "MyProgressThread.h"

MyProgressThread::MyProgressThread(QObject* parent) : QThread(parent) {}

// The handshake is a mutex and a condition variable rather than std::atomic::wait: where
// libstdc++ 12 has no futex (the Windows build) that wait checks the value outside the lock
// its notify never takes, so a wake-up can be lost and the worker left waiting for ever.
int MyProgressThread::ShowHintAndWait(bool withCancel, const QString& text) {
    // Waiting is raised before the question leaves, so an answer can never come first, and
    // under the lock _Detach takes: either this call sees the window gone, or _Detach sees
    // the question asked and releases it.
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_noWindow) return 0;
        _waiting = true;
    }
    emit ShowHint(withCancel, text);
    std::unique_lock<std::mutex> lock(_mutex);
    _answered.wait(lock, [this] { return !_waiting; });
    return _answer;
}

void MyProgressThread::NotifyFinished(const QString& text) {
    emit Finished(text);
}

void MyProgressThread::_Attach(MyProgressDlg* dialog) {
    _dialog = dialog;
    std::lock_guard<std::mutex> lock(_mutex);
    _noWindow = false;
}

void MyProgressThread::_Answer(int answer) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _answer = answer;
        _waiting = false;
    }
    _answered.notify_all();
}

void MyProgressThread::_Detach() {
    _dialog = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _noWindow = true;
        _answer = 0;
        _waiting = false;
    }
    _answered.notify_all();
}

bool MyProgressThread::_Detached() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _noWindow;
}
