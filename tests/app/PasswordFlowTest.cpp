// Password flows through the real windows: first password, login and logout, the hint,
// wrong passwords up to the reset, change and disable.
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <fstream>

#include "AppScenario.h"
#include "Catalog.h"
#include "MyEditDlg.h"
#include "MyEditPwdDlg.h"
#include "MyHintDlg.h"
#include "MyPwdInputDlg.h"
#include "SecretSearch.h"
#include "StrongboxDlg.h"
#include "app/AppState.h"
#include "piImageButton.h"
#include "piPwdEdit.h"
#include "platform/sim/SimPlatform.h"
#include "sdk/sva.h"

namespace {

using namespace steps;

// As records a failure and yields null when another window turns up, so a script that has lost its
// place fails the test there instead of clicking through a null pointer.
Step ClickEditPassword() {
    return [](QWidget* w) {
        if (auto* edit = As<MyEditDlg>(w)) edit->_editPwdBtn->click();
    };
}

// Makes a step that fills the four fields and presses OK last, since that click submits whatever
// the fields hold. A retype that differs from newPwd, or an empty oldPwd, is passed in on purpose
// to provoke the matching message.
Step FillPassword(const QString& oldPwd, const QString& newPwd, const QString& retype,
                  const QString& hint) {
    // The texts are captured by value because the step is stored in driver_.steps and runs later,
    // inside Run, when the caller's temporary strings are gone.
    return [=](QWidget* w) {
        auto* dialog = As<MyEditPwdDlg>(w);
        if (!dialog) return;
        dialog->_oldPwdEdit->setText(oldPwd);
        dialog->_newPwdEdit->setText(newPwd);
        dialog->_retypePwdEdit->setText(retype);
        dialog->_hintEdit->setText(hint);
        dialog->_okBtn->click();
    };
}

// The mistyped retype leaves the user in the password dialog, so a second FillPassword follows
// directly. Setting the first password leaves the drive open, which is why the next Login is a
// logout and its message reads so.
TEST_F(AppScenario, FirstPasswordInModeSevenThenLogoutHintAndLogin) {
    AddDrive("P7", 7, {'E', 'F'});
    secrets_ = {"Secret123"};
    // The start value -1 is neither state, so the check for 1 also fails if the step that reads
    // _logon never runs.
    int logonAfterSet = -1;
    driver_.steps = {ClickEditPassword(),
                     FillPassword("", "Secret123", "Secret124", "my hint"),  // mistyped
                     FillPassword("", "Secret123", "Secret123", "my hint"),
                     [&](QWidget* w) {
                         // Read before the click, because the logout that follows changes the
                         // state. Login(...) builds a step and the second pair of brackets runs it
                         // at once on this same window.
                         logonAfterSet = _logon;
                         Login("Secret123")(w);  // logs out: the drive is open after setting
                     },
                     [](QWidget* w) {
                         if (auto* main = As<StrongboxDlg>(w)) main->_hintBtn->click();
                     },
                     Login(""),
                     Login("Secret123")};
    EXPECT_EQ(Run({"P7"}), 0);
    EXPECT_EQ(logonAfterSet, 1);
    EXPECT_EQ(driver_.hints,
              (QStringList{Tr("Please confirm new password!"), Tr("Set new password successfully!"),
                           Tr("Logout") + Tr(" Successfully!"), Tr("Hint:") + "\nmy hint",
                           Tr("Please enter password!"), Tr("Login") + Tr(" Successfully!")}));
    // Seven steps give eight windows: one MyEditDlg, two MyEditPwdDlg and four StrongboxDlg take a
    // step, and a fifth StrongboxDlg finds none left and is rejected, which ends the run.
    EXPECT_EQ(
        driver_.windows,
        (std::vector<std::string>{"MyEditDlg", "MyEditPwdDlg", "MyEditPwdDlg", "StrongboxDlg",
                                  "StrongboxDlg", "StrongboxDlg", "StrongboxDlg", "StrongboxDlg"}));
    // The last step logged in, and leaving the program does not lock the drive again.
    EXPECT_EQ(State("P7").passwordState, emu::kStateOpen);
    EXPECT_EQ(State("P7").hint, "my hint");
}

// The program started on a French system while it lives.
struct FrenchSystem {
    // The program runs in this process, so the default locale set here is the one it starts under.
    // The object must exist before Run is called.
    FrenchSystem() { QLocale::setDefault(QLocale("fr_FR")); }
    // Puts the C locale back even when a failed ASSERT leaves the test early; otherwise later
    // tests would compare their texts in French.
    ~FrenchSystem() { QLocale::setDefault(QLocale::c()); }
};

// Covers tooltips of two windows and one message. The empty Login is there to provoke the message;
// the last step reads its tooltip and clicks nothing, so the driver then runs out of steps and
// rejects the window.
TEST_F(AppScenario, WindowsAndMessagesSpeakTheSystemLanguage) {
    FrenchSystem french;
    AddDrive("FR", 7, {'E', 'F'});
    GivePassword('E', "Motdepasse1", "indice");
    QString loginTip, sizeTip;
    driver_.steps = {[&](QWidget* w) {
                         auto* main = As<StrongboxDlg>(w);
                         loginTip = main->_loginBtn->toolTip();
                         Login("")(w);
                     },
                     ClickSettings(),
                     [&](QWidget* w) {
                         if (auto* edit = As<MyEditDlg>(w)) sizeTip = edit->_sizeBtn->toolTip();
                     }};
    EXPECT_EQ(Run({"FR"}), 0);
    // The French is written out here because Tr reads the same catalog as the program and would
    // agree with it even if a translation were absent.
    EXPECT_EQ(loginTip, "Connexion");
    EXPECT_EQ(sizeTip, "Configurer la taille");
    EXPECT_EQ(driver_.hints, QStringList{"Veuillez entrer votre mot de passe!"});
}

// A keyboard user on a French system: the password typed into the field that has the
// focus, then Return (in, and the message OK'd) or keypad Enter (out); a screen reader
// hears the lock picture's state in French each time.
TEST_F(AppScenario, KeysAloneLogInAndOutWhileTheLockPictureSaysWhich) {
    FrenchSystem french;
    AddDrive("KB", 7, {'E', 'F'});
    GivePassword('E', "Clavier12", "");
    secrets_ = {"Clavier12"};
    QStringList locks;
    // Notes what a screen reader would be told about the picture. A picture without an accessible
    // interface, or with a role other than Graphic, enters the list as "no picture", so the
    // comparison at the end shows it rather than the step crashing.
    const auto lock = [&locks](StrongboxDlg* main) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(main->_lockPicture);
        locks << (a != nullptr && a->role() == QAccessible::Graphic ? a->text(QAccessible::Name)
                                                                    : QString("no picture"));
    };
    // Makes a step that notes the lock state before it types, so an entry describes the drive as
    // the previous step left it. The lambda lock is copied into the step, while the list it
    // appends to stays a reference to the test's own.
    const auto type = [lock](Qt::Key key, Qt::KeyboardModifiers mods) {
        return [=](QWidget* w) {
            auto* main = As<StrongboxDlg>(w);
            if (!main) return;
            lock(main);
            QWidget* focus = main->focusWidget();
            // Nothing has clicked into the field, so this checks that the window itself puts the
            // focus there. ASSERT leaves just this step, not the test.
            ASSERT_EQ(focus, main->_pwdEdit);
            QTest::keyClicks(focus, "Clavier12");
            QTest::keyClick(focus, key, mods);
        };
    };
    // Return logs in, keypad Enter logs out, and the third step types nothing: it is needed to
    // note the state after the logout. The list thus reads locked, open, locked.
    driver_.steps = {type(Qt::Key_Return, Qt::NoModifier), type(Qt::Key_Enter, Qt::KeypadModifier),
                     [lock](QWidget* w) {
                         if (auto* main = As<StrongboxDlg>(w)) lock(main);
                     }};
    EXPECT_EQ(Run({"KB"}), 0);
    const QString locked = QString::fromUtf8("verrouill\u00e9");
    EXPECT_EQ(locks, (QStringList{locked, "ouvert", locked}));
    EXPECT_EQ(driver_.hints, (QStringList{"Connexion Successfully!",
                                          QString::fromUtf8("D\u00e9connexion Successfully!")}));
    EXPECT_EQ(State("KB").passwordState, emu::kStateLocked);
}

// In mode 8 the password dialog comes up first, without the MyEditDlg seen in mode 7, so
// FillPassword is the first step.
TEST_F(AppScenario, FirstPasswordInModeEightCopiesTheProgramBeforeTheMessage) {
    AddDrive("P8", 8, {'E'});
    // The factory leaves the partitions blank, and VolumeFile needs a mounted one to look for the
    // copied program in.
    FormatDrive('E', "P8");
    secrets_ = {"Eight888"};
    bool copiedBeforeMessage = false;
    // The hook runs while the message is still unanswered, so a file found at this moment was
    // copied before the user could press OK. The message in hand is already the last entry of
    // hints.
    driver_.onHint = [&](MyHintDlg&) {
        if (driver_.hints.back() == Tr("Set new password successfully!"))
            copiedBeforeMessage = std::filesystem::exists(VolumeFile('E', "strongbox"));
    };
    driver_.steps = {FillPassword("", "Eight888", "Eight888", "")};
    EXPECT_EQ(Run({"P8"}), 0);
    EXPECT_TRUE(copiedBeforeMessage);
    EXPECT_EQ(driver_.hints, QStringList{Tr("Set new password successfully!")});
    EXPECT_EQ(std::filesystem::file_size(VolumeFile('E', "strongbox")),
              std::filesystem::file_size(program_));
}

// Drives that log out without a password: mode 8, and a mode-7 drive that says so.
class LogoutWithoutPassword : public AppScenario, public ::testing::WithParamInterface<int> {};

// The drive is left open by GivePassword, so the login button acts as Logout. The button is
// clicked with nothing typed, and the drive must still end up locked.
TEST_P(LogoutWithoutPassword, FieldIsDisabledAndLogoutSucceedsEmpty) {
    const int mode = GetParam();
    AddDrive("LNP", mode, mode == 8 ? std::vector<char>{'E'} : std::vector<char>{'E', 'F'});
    // Mode 8 behaves this way by itself; a mode 7 drive needs the flag in its configuration.
    if (mode != 8) Modify("LNP", [](emu::DriveState& s) { s.config.logoutWithoutPassword = true; });
    GivePassword('E', "Pass8888", "h", true);
    // Starts as true, the opposite of what is expected, so a step that never ran fails the check
    // too.
    bool fieldEnabled = true;
    driver_.steps = {[&](QWidget* w) {
        auto* main = As<StrongboxDlg>(w);
        if (!main) return;
        fieldEnabled = main->_pwdEdit->isEnabled();
        main->_loginBtn->click();
    }};
    EXPECT_EQ(Run({"LNP"}), 0);
    EXPECT_FALSE(fieldEnabled);
    EXPECT_EQ(driver_.hints, QStringList{Tr("Logout") + Tr(" Successfully!")});
    EXPECT_EQ(State("LNP").passwordState, emu::kStateLocked);
}

INSTANTIATE_TEST_SUITE_P(AppScenario, LogoutWithoutPassword, ::testing::Values(8, 7));

// The lengths are read back right after setText: 40 and 17 characters are cut to 16, and a hint of
// 31 to 30. The 17 and 31 lie one above their limits, so a limit that is off by one shows.
TEST_F(AppScenario, PasswordFieldsKeepSixteenCharacters) {
    AddDrive("LEN", 7, {'E', 'F'});
    GivePassword('E', "Sx16pass", "h");
    int mainLength = 0, editLength = 0, hintLength = 0;
    driver_.steps = {[&](QWidget* w) {
                         auto* main = As<StrongboxDlg>(w);
                         main->_pwdEdit->setText(QString(40, 'x'));
                         mainLength = main->_pwdEdit->text().size();
                         main->_settingBtn->click();
                     },
                     ClickEditPassword(),
                     [&](QWidget* w) {
                         auto* dialog = As<MyEditPwdDlg>(w);
                         dialog->_newPwdEdit->setText(QString(17, 'y'));
                         editLength = dialog->_newPwdEdit->text().size();
                         dialog->_hintEdit->setText(QString(31, 'z'));
                         hintLength = dialog->_hintEdit->text().size();
                         // Closes the dialog without submitting, so the drive keeps its password
                         // and no message appears.
                         dialog->reject();
                     }};
    EXPECT_EQ(Run({"LEN"}), 0);
    EXPECT_EQ(mainLength, 16);
    EXPECT_EQ(editLength, 16);
    EXPECT_EQ(hintLength, 30);
}

// One run of wrong passwords: startCount is the number of failures the drive has already counted,
// hints the messages expected in order, and stateAfter the password state once the reset is done.
struct WrongPasswordCase {
    int mode;
    int startCount;
    QStringList hints;
    std::uint8_t stateAfter;
};

class WrongPasswords : public AppScenario,
                       public ::testing::WithParamInterface<WrongPasswordCase> {};

TEST_P(WrongPasswords, WarnThenResetAtTheMaximum) {
    const WrongPasswordCase& c = GetParam();
    if (c.mode == 8)
        AddDrive("WRONG", 8, {'E'});
    else
        AddDrive("WRONG", c.mode, {'E', 'F'});
    GivePassword('E', "Right123", "h");
    Modify("WRONG",
           [&](emu::DriveState& s) { s.attemptCounter = static_cast<std::uint8_t>(c.startCount); });
    // One wrong login for each attempt left before the maximum of 6. From 3 that makes three
    // logins, answered with 4/6, 5/6 and the reset; from 5 a single login goes straight to the
    // reset.
    for (int i = c.startCount; i < 6; ++i) driver_.steps.push_back(Login("Wrong999"));
    EXPECT_EQ(Run({"WRONG"}), 0);
    EXPECT_EQ(driver_.hints, c.hints);
    EXPECT_EQ(State("WRONG").passwordState, c.stateAfter);
    if (c.mode == 8) {
        // The reset copied the program onto the secure partition.
        EXPECT_NE(log_.find("Copy file"), std::string::npos);
    }
}

// The program appends the count, as in "4/6". These constants are built once at load time, before
// a test can switch the locale, so they do not suit tests that run under FrenchSystem.
const QString kWarn = Tr("Password error please try again. Error time:");
// Follows the count on a new line of the same message, and is expected at 5/6 but not at 4/6.
const QString kLast = "\n" + Tr("If next password fails, the disk will be formatted.");
const QString kResetWarn =
    Tr("Reached the maximum number of wrong password, the device will be reset now! Do not "
       "unplug the device before completion. The format may be corrupted.");

// After the reset a mode 7 drive has no password. A mode 8 drive is locked with the default one,
// so its closing message also carries that password's text.
INSTANTIATE_TEST_SUITE_P(
    AppScenario, WrongPasswords,
    ::testing::Values(WrongPasswordCase{7,
                                        3,
                                        {kWarn + "4/6", kWarn + "5/6" + kLast, kResetWarn,
                                         Tr("Device reset finished!")},
                                        emu::kStateNoPassword},
                      WrongPasswordCase{8,
                                        5,
                                        {kResetWarn, Tr("Device reset finished!") + "\n\n" +
                                                         DefaultPasswordText()},
                                        emu::kStateLocked}));

// With the counter at 5, one wrong password makes the reset due. Two messages and a single
// StrongboxDlg show that the failed reset was neither repeated nor followed by a new main window,
// which would have added a second entry.
TEST_F(AppScenario, FailedResetFromTheMainWindowEndsTheProgramAfterOneAttempt) {
    AddDrive("NORESET", 7, {'E', 'F'});
    GivePassword('E', "Right123", "h");
    Modify("NORESET", [](emu::DriveState& s) {
        s.attemptCounter = 5;
        s.volumeLocksRefused = true;  // the reset cannot take the partitions
    });
    driver_.steps = {Login("Wrong999")};
    EXPECT_EQ(Run({"NORESET"}), 0);
    // ASSERT, because hints[0] and hints[1] are read next and must exist.
    ASSERT_EQ(driver_.hints.size(), 2) << driver_.hints.join("|").toStdString();
    EXPECT_EQ(driver_.hints[0], kResetWarn);
    EXPECT_NE(driver_.hints[1], Tr("Device reset finished!"));
    EXPECT_EQ(driver_.windows, std::vector<std::string>{"StrongboxDlg"});
}

// The password is right and the drive refuses the command itself. The fault is added after
// GivePassword, so the set-up cannot use it up, and it hits the first submission made by the
// program.
TEST_F(AppScenario, LoginRefusedForAnotherReasonShowsItsTextAndCountsNothing) {
    AddDrive("REF", 7, {'E', 'F'});
    GivePassword('E', "Right123", "h");
    Modify("REF", [](emu::DriveState& s) {
        emu::Fault fault;
        fault.nthCommand = 1;
        fault.opcode = 0x0E;  // the password submission
        s.faults.push_back(fault);
    });
    driver_.steps = {Login("Right123")};
    EXPECT_EQ(Run({"REF"}), 0);
    EXPECT_EQ(driver_.hints, QStringList{Tr(SVA_ResultText(SVA_ERR_LOGIN))});
    // The window closed and the loop opened it again on the refreshed state.
    EXPECT_EQ(driver_.windows, (std::vector<std::string>{"StrongboxDlg", "StrongboxDlg"}));
    EXPECT_EQ(State("REF").passwordState, emu::kStateLocked);
    // A wrong password would have raised this to 1.
    EXPECT_EQ(State("REF").attemptCounter, 0);
}

TEST_F(AppScenario, ResetAlreadyDueAtStartup) {
    AddDrive("DUE", 7, {'E', 'F'});
    GivePassword('E', "Right123", "h");
    // The counter already stands at the maximum, so the reset runs with no login step queued. The
    // drive then has no password, and the program opens MyEditDlg instead of the main window.
    Modify("DUE", [](emu::DriveState& s) { s.attemptCounter = 6; });
    EXPECT_EQ(Run({"DUE"}), 0);
    EXPECT_EQ(driver_.hints, (QStringList{kResetWarn, Tr("Device reset finished!")}));
    EXPECT_EQ(driver_.windows, std::vector<std::string>{"MyEditDlg"});
    EXPECT_EQ(State("DUE").passwordState, emu::kStateNoPassword);
}

// Three tries in the dialog: an empty old password is turned away, a wrong one is counted, the
// right one succeeds. The count of 1/6 shows that the empty try cost nothing. The change leaves
// the drive locked, so the Login after it logs in.
TEST_F(AppScenario, ChangePasswordAfterAWrongOldOne) {
    AddDrive("CHG", 7, {'E', 'F'});
    GivePassword('E', "OldPass1", "old hint");
    // Appended, since an assignment would drop what the list already holds.
    secrets_.push_back("NewPass2");
    driver_.steps = {ClickSettings(),
                     ClickEditPassword(),
                     FillPassword("", "NewPass2", "NewPass2", "new hint"),
                     FillPassword("BadOld99", "NewPass2", "NewPass2", "new hint"),
                     FillPassword("OldPass1", "NewPass2", "NewPass2", "new hint"),
                     Login("NewPass2")};
    EXPECT_EQ(Run({"CHG"}), 0);
    EXPECT_EQ(driver_.hints, (QStringList{Tr("Please enter old password!"), kWarn + "1/6",
                                          Tr("Change password successfully!"),
                                          Tr("Login") + Tr(" Successfully!")}));
    EXPECT_EQ(State("CHG").hint, "new hint");
}

// The first question is cancelled and the user is back in MyEditDlg, so disable is queued twice;
// the second, confirmed, leads to the password window. No login comes first: the password typed
// there is enough.
TEST_F(AppScenario, DisablePasswordAsksFirstThenNeedsThePassword) {
    AddDrive("DIS", 7, {'E', 'F'});
    GivePassword('E', "Disable1", "h");
    driver_.answers = {false, true};
    const auto disable = [](QWidget* w) {
        if (auto* edit = As<MyEditDlg>(w)) edit->_disableBtn->click();
    };
    driver_.steps = {ClickSettings(), disable, disable, [](QWidget* w) {
                         auto* input = As<MyPwdInputDlg>(w);
                         input->_pwdEdit->setText("Disable1");
                         input->_okBtn->click();
                     }};
    EXPECT_EQ(Run({"DIS"}), 0);
    // Two questions and the final message, since questions are recorded in hints as well.
    ASSERT_EQ(driver_.hints.size(), 3);
    EXPECT_EQ(driver_.hints[2], Tr("Disable password successfully!"));
    EXPECT_EQ(driver_.windows.back(), "MyEditDlg");
    EXPECT_EQ(State("DIS").passwordState, emu::kStateNoPassword);
}

// A whole password life cycle with canary passwords: first password, logout, login,
// change, disable. Neither password shows in the program's output, its debug
// channel, the trace, any file of the machine or the test's folder, nor in the
// command line or environment of the running program.
TEST_F(AppScenario, CanaryPasswordsLeaveNoTrace) {
    AddDrive("CAN", 7, {'E', 'F'});
    // Both are 15 characters long, within the 16 a field keeps, so the text searched for below is
    // exactly the text the program handled.
    const QString canary = "Canary-3b9d71e0", next = "Canary-c6082f4a";
    secrets_ = {canary.toStdString(), next.toStdString()};
    std::string face;
    // Takes the look at the process while the program is in the middle of its run. The password is
    // captured by value because the parameter is gone when the step runs; face is shared, so both
    // looks add to it.
    const auto logoutAndLook = [&](const QString& password) {
        return [&, password](QWidget* w) {
            // The program runs inside the test, so the test's own process id is the program's.
            face += secrets::ProcessFace(::getpid());
            Login(password)(w);
        };
    };
    const auto disable = [](QWidget* w) {
        if (auto* edit = As<MyEditDlg>(w)) edit->_disableBtn->click();
    };
    driver_.answers = {true};
    // Login toggles, so the order matters: the first password leaves the drive open, then logout,
    // login and logout follow. The change is made on the locked drive, then login and logout with
    // the new password, and the disable last.
    driver_.steps = {ClickEditPassword(),
                     FillPassword("", canary, canary, "h"),
                     logoutAndLook(canary),
                     Login(canary),
                     Login(canary),
                     ClickSettings(),
                     ClickEditPassword(),
                     FillPassword(canary, next, next, "h"),
                     Login(next),
                     logoutAndLook(next),
                     ClickSettings(),
                     disable,
                     [next](QWidget* w) {
                         auto* input = As<MyPwdInputDlg>(w);
                         if (!input) return;
                         input->_pwdEdit->setText(next);
                         input->_okBtn->click();
                     }};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"CAN"}), 0);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Every step of the cycle happened.
    for (const char* done : {"Set new password successfully!", "Change password successfully!",
                             "Disable password successfully!"}) {
        // A run that stopped early would have little to leak, and the searches below would pass
        // without proving much.
        EXPECT_TRUE(driver_.hints.contains(Tr(done))) << done;
    }
    EXPECT_EQ(State("CAN").passwordState, emu::kStateNoPassword);

    std::string debugChannel;
    if (auto* sim = dynamic_cast<platform::sim::SimPlatform*>(&platform::Get())) {
        for (const std::u16string& line : sim->DebugLines()) {
            // Keeps the low byte of a character. The canaries are plain ASCII, so they would come
            // through unchanged and still be found.
            for (char16_t c : line) debugChannel += static_cast<char>(c);
        }
    }
    // Fails when the platform is not the simulated one or no debug line was caught; a search in an
    // empty text would find nothing whatever the program did.
    EXPECT_FALSE(debugChannel.empty());
    for (const std::string& secret : secrets_) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(secrets::Holds(log_ + errors, secret));
        EXPECT_FALSE(secrets::Holds(debugChannel, secret));
        EXPECT_FALSE(secrets::Holds(face, secret));
    }
    // Compared with an empty list, so that a failure prints which files hold a password.
    EXPECT_EQ(secrets::FilesHolding(root_, secrets_), std::vector<std::string>{});
}

}  // namespace

namespace {

// A reset cut short (here: its format's first write fails) is offered again at the
// next start; finishing it leaves the public partition's files where they were.
TEST_F(AppScenario, ResetCutShortIsOfferedAndFinishedAtTheNextStart) {
    AddDrive("HALF", 7, {'E', 'F'});
    FormatDrive('E', "HALF");
    GivePassword('E', "Right123", "h");
    const auto kept = VolumeFile('F', "kept.txt");
    ASSERT_FALSE(kept.empty());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the reset starts.
    std::ofstream(kept) << "public";
    // Must come after the formatting and the password set-up: the fault hits the first write that
    // follows, and that has to be the reset's. The counter at 6 makes the reset due as soon as the
    // program starts.
    Modify("HALF", [](emu::DriveState& s) {
        s.attemptCounter = 6;
        emu::Fault fault;
        fault.kind = emu::Fault::Kind::kTransportError;
        fault.opcode = 0x2A;  // WRITE(10): the format's first
        fault.nthCommand = 1;
        s.faults.push_back(fault);
    });
    Run({"HALF"});
    // Confirms the half-done state the rest depends on: the password is already gone, yet the
    // secure partition cannot be mounted.
    ASSERT_EQ(State("HALF").passwordState, emu::kStateNoPassword);
    char root[4] = {};
    ASSERT_NE(SVA_CheckMounted('E', root), SVA_OK);

    const QString offer =
        Tr("The last reset of this drive did not finish: its secure partition holds no file "
           "system. Finish the reset now? The public partition stays as it is.");
    // The driver keeps its records from one Run to the next, so they are emptied to compare the
    // second start alone.
    driver_.hints.clear();
    driver_.windows.clear();
    driver_.answers = {true};
    EXPECT_EQ(Run({"HALF"}), 0);
    EXPECT_EQ(driver_.hints, (QStringList{offer, Tr("Device reset finished!")}));
    EXPECT_EQ(driver_.windows, std::vector<std::string>{"MyEditDlg"});
    EXPECT_EQ(SVA_CheckMounted('E', root), SVA_OK);
    EXPECT_EQ(State("HALF").passwordState, emu::kStateNoPassword);
    std::ifstream in(VolumeFile('F', "kept.txt"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "public");

    // Finished, it is offered no more.
    driver_.hints.clear();
    EXPECT_EQ(Run({"HALF"}), 0);
    EXPECT_TRUE(driver_.hints.isEmpty()) << driver_.hints.join("|").toStdString();
}

// Once the SDK answered, no password field holds the password any more: every
// message after a login, change and disable finds them all empty.
TEST_F(AppScenario, PasswordFieldsAreEmptyOnceTheDriveAnswered) {
    AddDrive("WIPE", 7, {'E', 'F'});
    GivePassword('E', "Wipe1234", "h");
    secrets_.push_back("Wipe5678");
    std::vector<bool> emptyAtMessage;
    driver_.onHint = [&](MyHintDlg&) {
        bool empty = true;
        // allWidgets also lists hidden widgets and those in windows beneath the message, so a
        // field left filled in the background counts too.
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* field = qobject_cast<piPwdEdit*>(widget))
                empty = empty && field->text().isEmpty();
        }
        emptyAtMessage.push_back(empty);
    };
    driver_.answers = {true};
    const auto disable = [](QWidget* w) {
        if (auto* edit = As<MyEditDlg>(w)) edit->_disableBtn->click();
    };
    driver_.steps = {Login("Wipe1234"),
                     ClickSettings(),
                     ClickEditPassword(),
                     FillPassword("Wipe1234", "Wipe5678", "Wipe5678", "h"),
                     ClickSettings(),
                     disable,
                     [](QWidget* w) {
                         auto* input = As<MyPwdInputDlg>(w);
                         input->_pwdEdit->setText("Wipe5678");
                         input->_okBtn->click();
                     }};
    EXPECT_EQ(Run({"WIPE"}), 0);
    // Login, change, the question before disabling, and the disable itself.
    EXPECT_EQ(driver_.hints.size(), 4) << driver_.hints.join("|").toStdString();
    EXPECT_EQ(driver_.hints.back(), Tr("Disable password successfully!"));
    // The expected list has one entry per message, so this also shows that the hook ran for each
    // of them.
    EXPECT_EQ(emptyAtMessage, std::vector<bool>(driver_.hints.size(), true));
}

}  // namespace
