/*
 * Shows a worker's progress and answers its questions. Start arms the timer and the thread; the
 * timer and the worker's SetProgress both feed _OnSetProgress, which only lets the bar rise.
 * ShowHint puts up a dialog whose result wakes the waiting worker through _Answer, and Finished
 * fills the bar and closes the window.
 */
#include "MyProgressDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>

#include "MyHintDlg.h"
#include "MyProgressThread.h"
#include "Resources.h"
#include "UiLog.h"

MyProgressDlg::MyProgressDlg(MyProgressThread* worker, QWidget* parent, Qt::WindowFlags flags)
    : piImageDlg(ResourcePixmap(QStringLiteral(":/images/UI_Smail_bk.png")), parent, flags),
      _timer(this),
      _worker(worker) {
    _textLabel = new QLabel(this);
    _textLabel->setFont(QFont(QStringLiteral("Arial"), 8));
    _textLabel->setGeometry(55, 100, 280, 24);
    SetMessageLabel(_textLabel);

    _progressBar = new QProgressBar(this);
    _progressBar->setFixedWidth(240);
    _progressBar->move(55, 130);
    _progressBar->setRange(0, 100);
    _progressBar->setValue(0);

    // Has to come before the worker starts: until it is attached, ShowHintAndWait answers 0
    // without asking.
    _worker->_Attach(this);
    connect(_worker, &MyProgressThread::ShowHint, this, &MyProgressDlg::_OnShowHint);
    connect(_worker, &MyProgressThread::SetProgress, this, &MyProgressDlg::_OnSetProgress);
    connect(_worker, &MyProgressThread::Finished, this, &MyProgressDlg::_OnFinished);
    connect(&_timer, &QTimer::timeout, this, &MyProgressDlg::_OnTimerProgress);
    // Once the window has closed nobody answers; a late question must not wait for it.
    connect(this, &QDialog::finished, this, [this] { _worker->_Detach(); });
}

int MyProgressDlg::exec() {
    const int result = piImageDlg::exec();
    _worker->_Detach();
    return result;
}

// Covers a window destroyed without exec(). The worker is used here, so it must outlive the
// dialog.
MyProgressDlg::~MyProgressDlg() {
    _worker->_Detach();
}

void MyProgressDlg::Start(int value, int maximum, int intervalMs) {
    UiLog("%s >> %d(%d, %d)", "MyProgressDlg::Start", __LINE__, value, maximum);
    // The range goes first because QProgressBar ignores a value outside it: 150 of 200 would be
    // lost under the initial 0 to 100.
    _progressBar->setRange(0, maximum);
    _progressBar->setValue(value);
    _timer.start(intervalMs);
    _worker->start(QThread::InheritPriority);
}

void MyProgressDlg::reject() {
    if (_worker->isRunning()) return;
    piImageDlg::reject();
}

void MyProgressDlg::closeEvent(QCloseEvent* event) {
    UiLog("%s >> %d\n", "MyProgressDlg::closeEvent", __LINE__);
    piImageDlg::closeEvent(event);
}

void MyProgressDlg::_OnBtnActive(bool active) {
    SetMovable(!active);
}

// From 0 to 100 at 50 ms a step the bar fills in about 5 seconds, then the timer stops itself.
void MyProgressDlg::_OnTimerProgress() {
    if (_progressBar->value() < _progressBar->maximum())
        _OnSetProgress(_progressBar->value() + 1);
    else
        _timer.stop();
}

void MyProgressDlg::_OnShowHint(bool withCancel, QString text) {
    // A queued question can arrive after the window closed; _Detach has already released the
    // worker with 0.
    if (_worker->_Detached()) return;
    MyHintDlg hint(withCancel, this);
    hint._textLabel->setText(text);
    _worker->_Answer(hint.exec());
}

void MyProgressDlg::_OnSetProgress(int value) {
    UiLog("MyProgressDlg(%d) %s >> %d\n", value, "MyProgressDlg::_OnSetProgress", __LINE__);
    QMutexLocker lock(&_progressLock);
    if (value > _progressBar->value()) _progressBar->setValue(value);
}

void MyProgressDlg::_OnFinished(QString text) {
    _OnSetProgress(_progressBar->maximum());
    if (!text.isEmpty()) {
        MyHintDlg hint(false, this);
        hint._textLabel->setText(text);
        hint.exec();
    }
    // accept() skips the running check in reject(), so the window closes even if the thread is
    // still returning from run().
    accept();
}
