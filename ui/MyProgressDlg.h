// The small window shown while a MyProgressThread works: a status line, a progress bar
// that creeps on a timer and never goes back, and the worker's questions and closing text.
#pragma once

#include <QMutex>
#include <QTimer>

#include "piImageDlg.h"

class QLabel;
class QProgressBar;
class MyProgressThread;

class MyProgressDlg : public piImageDlg {
    Q_OBJECT

public:
    MyProgressDlg(MyProgressThread* worker, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~MyProgressDlg() override;

    // Bar at `value` of 0..`maximum`, one step every `intervalMs`, then the worker starts.
    // The owner calls exec() next.
    void Start(int value, int maximum, int intervalMs);
    // Runs the window; however its loop ended (closed, or every loop told to quit),
    // a question the worker asks afterwards gets 0 at once.
    int exec() override;

    QLabel* _textLabel;  // status line; the owner sets it before exec()

    QProgressBar* ProgressBar() const { return _progressBar; }
    bool TimerActive() const { return _timer.isActive(); }

public slots:
    // Refused while the worker runs: Escape and close requests then change nothing, so the
    // owner never leaves exec() before the worker's end.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void _OnBtnActive(bool active);
    void _OnTimerProgress();
    void _OnShowHint(bool withCancel, QString text);
    void _OnSetProgress(int value);
    void _OnFinished(QString text);

private:
    QProgressBar* _progressBar;
    QTimer _timer;
    QMutex _progressLock;
    MyProgressThread* _worker;
};
