/*
 * Checks the progress window together with the worker thread it serves. Worker runs a body
 * supplied by the test; the window starts it, shows its progress, puts its questions to the user
 * and closes when it reports the end. RunToEnd drives that cycle and blocks until the worker is
 * done, so anything that must act meanwhile, such as an OnNextHint watcher or a single-shot timer,
 * is set up beforehand. The last tests cover a window that refuses to close early and questions
 * asked when no window can answer.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "MyProgressDlg.h"
#include "MyProgressThread.h"
#include "UiTestSupport.h"

namespace {

// A worker whose run() is given by the test.
class Worker : public MyProgressThread {
public:
    // May stay empty; run() then returns at once without reporting an end, which leaves the bar to
    // the test or the timer.
    std::function<void(Worker&)> body;

protected:
    void run() override {
        if (body) body(*this);
    }
};

// Runs the window the way an owner does: Start, exec, then wait for the worker.
int RunToEnd(MyProgressDlg& dialog, Worker& worker, int intervalMs = 1000) {
    dialog._textLabel->setText("Formatting......");
    dialog.Start(0, 100, intervalMs);
    const int result = dialog.exec();
    // The worker's body refers to variables of the test, so the thread must have ended before the
    // test leaves its scope.
    worker.wait();
    return result;
}

TEST(ProgressDialog, BarNeverGoesBack) {
    Worker worker;
    MyProgressDlg dialog(&worker);
    QProgressBar* bar = dialog.ProgressBar();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // Pairs of value sent and value shown. 30 after 50 leaves the bar at 50, and 150 stops at the
    // maximum of 100. The signal is emitted from the test's own thread, so the bar is read right
    // after it without an event loop.
    const std::pair<int, int> steps[] = {{50, 50}, {30, 50}, {50, 50}, {100, 100}, {150, 100}};
    for (auto [sent, shown] : steps) {
        emit worker.SetProgress(sent);
        EXPECT_EQ(bar->value(), shown) << "after " << sent;
    }
}

TEST(ProgressDialog, TimerCreepsToTheMaximumAndStops) {
    Worker worker;
    MyProgressDlg dialog(&worker);
    // Starts five steps short of the end with a 1 ms interval to keep the wait brief. The worker
    // has no body, so the timer alone moves the bar.
    dialog.Start(95, 100, 1);
    EXPECT_EQ(dialog.ProgressBar()->value(), 95);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.TimerActive(); }, 5000));
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
    worker.wait();
}

TEST(ProgressDialog, ProgressFromTheWorkerThreadArrivesQueued) {
    Worker worker;
    worker.body = [](Worker& w) {
        emit w.SetProgress(40);
        emit w.SetProgress(20);
        // The question holds the worker until it is answered, and it comes after both progress
        // values. When the hint opens, 40 has been shown and the 20 behind it ignored, so the bar
        // reads 40.
        w.ShowHintAndWait(false, "Halfway");
        w.NotifyFinished("");
    };
    MyProgressDlg dialog(&worker);
    int barAtQuestion = -1;
    auto watcher = OnNextHint([&](MyHintDlg& hint) {
        barAtQuestion = dialog.ProgressBar()->value();
        hint.accept();
    });
    EXPECT_EQ(RunToEnd(dialog, worker), 1);
    EXPECT_EQ(barAtQuestion, 40);
}

TEST(ProgressDialog, FinishedWithoutTextClosesWithoutMessage) {
    Worker worker;
    worker.body = [](Worker& w) { w.NotifyFinished(""); };
    MyProgressDlg dialog(&worker);
    bool messageShown = false;
    auto watcher = OnNextHint([&](MyHintDlg& hint) {
        messageShown = true;
        hint.accept();
    });
    EXPECT_EQ(RunToEnd(dialog, worker), 1);
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
    // Gives a message that would come late the chance to appear before its absence is checked.
    QTest::qWait(5);
    EXPECT_FALSE(messageShown);
}

TEST(ProgressDialog, FinishedWithTextClosesAfterOk) {
    Worker worker;
    worker.body = [](Worker& w) { w.NotifyFinished("Device reset finished!"); };
    MyProgressDlg dialog(&worker);
    QString shown;
    int barWhileShown = -1;
    auto watcher = OnNextHint([&](MyHintDlg& hint) {
        shown = hint._textLabel->text();
        // Read while the message is still open: the bar is filled before the text is shown, not
        // after OK.
        barWhileShown = dialog.ProgressBar()->value();
        EXPECT_EQ(hint.CancelButton(), nullptr);
        QTest::mouseClick(hint.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(RunToEnd(dialog, worker), 1);
    EXPECT_EQ(shown, "Device reset finished!");
    EXPECT_EQ(barWhileShown, 100);
}

enum class Answer { kOk, kCancel, kEscape };

struct QuestionCase {
    const char* name;
    Answer answer;
    int expected;
};

class WorkerQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(WorkerQuestion, AnswerReachesTheWorker) {
    Worker worker;
    // Written in the worker thread and read in the test's. The start value -1 differs from both
    // real answers, 0 and 1, so a question that never returned is noticed.
    std::atomic<int> answer{-1};
    worker.body = [&](Worker& w) {
        answer = w.ShowHintAndWait(true, "Continue?");
        w.NotifyFinished("");
    };
    MyProgressDlg dialog(&worker);
    const Answer action = GetParam().answer;
    auto watcher = OnNextHint([action](MyHintDlg& hint) {
        EXPECT_EQ(hint._textLabel->text(), "Continue?");
        ASSERT_NE(hint.CancelButton(), nullptr);
        if (action == Answer::kOk) QTest::mouseClick(hint.OkButton(), Qt::LeftButton);
        if (action == Answer::kCancel) QTest::mouseClick(hint.CancelButton(), Qt::LeftButton);
        // Escape must reach the worker as 0, the same as Cancel.
        if (action == Answer::kEscape) QTest::keyClick(&hint, Qt::Key_Escape);
    });
    EXPECT_EQ(RunToEnd(dialog, worker), 1);
    EXPECT_EQ(answer.load(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ProgressDialog, WorkerQuestion,
                         ::testing::Values(QuestionCase{"ok", Answer::kOk, 1},
                                           QuestionCase{"cancel", Answer::kCancel, 0},
                                           QuestionCase{"escape", Answer::kEscape, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressDialog, EscapeAndCloseAreRefusedWhileTheWorkerRuns) {
    Worker worker;
    std::promise<void> release;
    // Shared because the body is kept in a std::function, which needs a copyable callable, and a
    // plain future can only be moved.
    std::shared_future<void> gate = release.get_future().share();
    worker.body = [gate](Worker& w) {
        gate.wait();
        w.NotifyFinished("");
    };
    MyProgressDlg dialog(&worker);
    bool stillOpen = false;
    // Fires once exec() runs its loop. The gate still holds the worker then, so nothing but Escape
    // or close() could end the window. The result is noted before the gate opens, as the worker
    // may finish right afterwards.
    QTimer::singleShot(0, [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        const bool closed = dialog.close();
        stillOpen = dialog.isVisible() && !closed;
        release.set_value();
    });
    EXPECT_EQ(RunToEnd(dialog, worker), 1);  // ended by the worker, not by Escape
    EXPECT_TRUE(stillOpen);
}

// The ways in which a worker can be left without a window to answer it.
enum class Gone { kDestroyed, kClosed, kLoopQuit, kNeverAttached };

std::string GoneName(Gone gone) {
    switch (gone) {
        case Gone::kDestroyed:
            return "destroyed";
        case Gone::kClosed:
            return "closed";
        case Gone::kLoopQuit:
            return "loop_quit";
        default:
            return "never_attached";
    }
}

class LateQuestion : public ::testing::TestWithParam<Gone> {};

TEST_P(LateQuestion, ReturnsZeroAtOnceWithoutAWindow) {
    Worker worker;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> answer{-1};
    // The gate keeps the worker from asking until the window is gone, so the question is late in
    // each case and not by chance.
    worker.body = [&answer, gate](Worker& w) {
        gate.wait();
        answer = w.ShowHintAndWait(true, "Too late?");
    };
    std::unique_ptr<MyProgressDlg> dialog;
    if (GetParam() == Gone::kNeverAttached) {
        // Without a window nobody calls Start, which otherwise sets the worker running.
        worker.start();
    } else {
        dialog = std::make_unique<MyProgressDlg>(&worker);
        dialog->Start(0, 100, 1000);
    }
    if (GetParam() == Gone::kClosed) dialog->accept();
    if (GetParam() == Gone::kDestroyed) dialog.reset();
    if (GetParam() == Gone::kLoopQuit) {
        // Every running loop told to end (the program quits): no finished() is sent.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        dialog->exec();
    }
    release.set_value();
    // A question that blocks for good fails here after ten seconds instead of hanging the whole
    // run.
    ASSERT_TRUE(worker.wait(QDeadlineTimer(10000)));
    EXPECT_EQ(answer.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgressDialog, LateQuestion,
                         ::testing::Values(Gone::kDestroyed, Gone::kClosed, Gone::kLoopQuit,
                                           Gone::kNeverAttached),
                         [](const auto& info) { return GoneName(info.param); });

}  // namespace
