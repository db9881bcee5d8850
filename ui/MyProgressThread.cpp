#include "MyProgressThread.h"

MyProgressThread::MyProgressThread(QObject* parent) : QThread(parent) {}

int MyProgressThread::ShowHintAndWait(bool withCancel, const QString& text) {
    // Waiting is raised before the question leaves, so an answer can never come first.
    // Raising it and then looking for the window pairs with _Detach, which drops the window
    // and then clears the flag: either this call sees the window gone, or _Detach sees the
    // flag raised and releases it (both sides sequentially consistent).
    _waiting.store(true);
    if (_noWindow.load()) {
        _waiting.store(false);
        return 0;
    }
    emit ShowHint(withCancel, text);
    _waiting.wait(true, std::memory_order_acquire);
    return _answer.load(std::memory_order_relaxed);
}

void MyProgressThread::NotifyFinished(const QString& text) {
    emit Finished(text);
}

void MyProgressThread::_Attach(MyProgressDlg* dialog) {
    _dialog = dialog;
    _noWindow.store(false);
}

void MyProgressThread::_Answer(int answer) {
    // The answer first, then the release that publishes it to the waiting worker.
    _answer.store(answer, std::memory_order_relaxed);
    _waiting.store(false, std::memory_order_release);
    _waiting.notify_all();
}

void MyProgressThread::_Detach() {
    _dialog = nullptr;
    _noWindow.store(true);
    _answer.store(0, std::memory_order_relaxed);
    _waiting.store(false);
    _waiting.notify_all();
}
