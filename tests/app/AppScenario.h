// Scenario tests of the program: a fresh simulated machine per test, the program run
// in-process through StrongboxMain, and a driver that plays the user: it fills and
// clicks the windows one after another and answers every message dialog.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "MachineFixture.h"
#include "platform/sim/SimMachine.h"

class QWidget;
class MyHintDlg;

// Plays the user. Windows (anything but message and progress dialogs) take the next
// window step; without one left they are rejected (Exit, Escape). Message dialogs are
// recorded and answered with OK, questions (with Cancel) with the next queued answer.
class UserDriver : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    UserDriver();
    void Start();

    std::deque<Step> steps;
    std::deque<bool> answers;                // for questions; OK when none is queued
    QStringList hints;                       // every message text, in order
    std::vector<std::string> windows;        // class names of the windows stepped through
    std::function<void(MyHintDlg&)> onHint;  // runs before a message is answered
    // Without steps left a window is rejected; with this false it is left open.
    bool rejectWhenIdle = true;

private:
    void Poll();
    void Handle(QWidget* widget);
    QTimer timer_;
    QPointer<QWidget> last_;
};

class AppScenario : public MachineFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void AddDrive(const std::string& serial, int mode, const std::vector<char>& letters,
                  std::uint64_t capacitySectors = 1u << 17);
    // Sets a password (and hint) through the SDK; locked afterwards unless `open`.
    void GivePassword(char letter, const std::string& password, const std::string& hint,
                      bool open = false);
    // Lays fresh file systems on both partitions (the factory leaves them blank).
    void FormatDrive(char letter, const std::string& serial);

    // Runs the program with these arguments after the program path; captures the log.
    int Run(const std::vector<std::string>& args);
    // The folder that holds a partition's files (the drive must show it mounted).
    std::filesystem::path VolumeFile(char letter, const std::string& name);
    std::string Trace() const;

    std::vector<std::pair<std::string, std::string>> savedEnv_;  // restored by TearDown
    std::filesystem::path program_;  // the program's file as start-up sees it
    UserDriver driver_;
    std::string log_;
    // Texts that must never reach the log or the trace.
    std::vector<std::string> secrets_;
};

// Steps for the common windows.
template <class Dialog>
Dialog* As(QWidget* widget) {
    auto* dialog = qobject_cast<Dialog*>(widget);
    EXPECT_NE(dialog, nullptr) << "unexpected window " << widget->metaObject()->className();
    return dialog;
}

// The user's moves in the main, settings and size windows.
namespace steps {
using Step = UserDriver::Step;
// Fills the main window's password field and clicks Login (Logout when logged on).
Step Login(const QString& password);
Step ClickSettings();
Step ClickSize();
// Moves the size slider to the quarter mark and starts, with `password` when given;
// `publicMB` receives the public size chosen.
Step ResizeWith(const QString& password, int* publicMB);
}  // namespace steps

// A text as the program shows it: through the catalog it loads for this locale.
QString Tr(const char* source);

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
