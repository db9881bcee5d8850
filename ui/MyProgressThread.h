// Base of the workers that run behind a MyProgressDlg. The worker never touches a widget:
// it asks questions, reports progress and announces its end through queued signals.
#pragma once

#include <QString>
#include <QThread>
#include <condition_variable>
#include <mutex>

class MyProgressDlg;

class MyProgressThread : public QThread {
    Q_OBJECT

public:
    explicit MyProgressThread(QObject* parent = nullptr);

    // Worker thread: shows `text` in a message dialog (with Cancel if asked) and blocks until
    // the user has answered: 1 for OK, 0 for Cancel or Escape. Without a window to answer
    // (none attached, or it has closed) the answer is 0 at once.
    int ShowHintAndWait(bool withCancel, const QString& text);

    // Worker thread, as its last act: the window fills the bar, shows `text` unless it is
    // empty, and closes.
    void NotifyFinished(const QString& text);

    MyProgressDlg* Dialog() const { return _dialog; }

signals:
    void ShowHint(bool withCancel, QString text);
    void SetProgress(int value);
    void Finished(QString text);

protected:
    void run() override {}

private:
    friend class MyProgressDlg;

    // GUI thread, by the window.
    void _Attach(MyProgressDlg* dialog);
    void _Answer(int answer);
    void _Detach();
    bool _Detached() const;

    MyProgressDlg* _dialog = nullptr;  // GUI thread only
    mutable std::mutex _mutex;
    std::condition_variable _answered;
    // True from the moment a question is asked until its answer is stored.
    bool _waiting = false;
    bool _noWindow = true;
    int _answer = 0;
};
