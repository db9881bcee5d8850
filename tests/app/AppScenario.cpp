#include "AppScenario.h"

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QTranslator>

#include "Catalog.h"
#include "MyConfigSizeDlg.h"
#include "MyEditDlg.h"
#include "MyHintDlg.h"
#include "MyProgressDlg.h"
#include "StrongboxDlg.h"
#include "TestHost.h"
#include "app/Startup.h"
#include "app/piSingleApplication.h"
#include "piImageButton.h"
#include "piImageSlider.h"
#include "piPwdEdit.h"
#include "platform/Platform.h"
#include "sdk/sva.h"
#include "transport/CdbTrace.h"

namespace fs = std::filesystem;

UserDriver::UserDriver() {
    // Looks once a millisecond. The timer also fires inside the nested event loops of modal
    // dialogs, which is how the driver reaches them.
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, &UserDriver::Poll);
}

void UserDriver::Start() {
    timer_.start();
}

namespace {

QWidget* ActiveWindow() {
    QWidget* active = QApplication::activeModalWidget();
    if (active == nullptr) {
        // Fatal start-up messages are shown without exec().
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<MyHintDlg*>(w) && w->isVisible()) active = w;
        }
    }
    return active;
}

}  // namespace

void UserDriver::Poll() {
    QWidget* active = ActiveWindow();
    // last_ is the window already scheduled or handled. Without this check every tick would queue
    // another Handle for the same window.
    if (active == nullptr || active == last_.data()) return;
    last_ = active;
    // Acted on from the event loop, never inside this poll: actions open nested loops.
    QTimer::singleShot(0, active, [this, active] { Handle(active); });
}

void UserDriver::Handle(QWidget* widget) {
    // Seen between two windows (one closed, the next not yet shown): look again later.
    if (widget != ActiveWindow()) {
        // Forgetting the window lets a later poll schedule it again, should it come back to the
        // front.
        if (last_ == widget) last_ = nullptr;
        return;
    }
    // Progress windows are left to finish by themselves and use up no step. As last_ still names
    // the window, polls ignore it until another one is active.
    if (qobject_cast<MyProgressDlg*>(widget)) return;
    if (auto* hint = qobject_cast<MyHintDlg*>(widget)) {
        hints << hint->_textLabel->text();
        if (onHint) onHint(*hint);
        bool ok = true;
        // Only a hint with a Cancel button takes an answer from the queue. Hints with OK alone,
        // and questions asked after the answers ran out, are confirmed with OK.
        if (hint->CancelButton() != nullptr && !answers.empty()) {
            ok = answers.front();
            answers.pop_front();
        }
        last_ = nullptr;  // the window beneath takes its next step when it is active again
        (ok ? hint->OkButton() : hint->CancelButton())->click();
        return;
    }
    if (steps.empty() && !rejectWhenIdle) return;  // stays last_: handled once
    windows.push_back(widget->metaObject()->className());
    // Reset before the step runs, so that the same window can be scheduled again for its following
    // step.
    last_ = nullptr;
    if (steps.empty()) {
        static_cast<QDialog*>(widget)->reject();
        return;
    }
    // The step leaves the queue before it runs. A click may open a dialog with its own event loop,
    // where Handle is entered again before this step has returned, and must then find the next
    // step at the front.
    Step step = std::move(steps.front());
    steps.pop_front();
    step(widget);
}

void AppScenario::SetUp() {
    testhost::SetEnv("SVA_SIM_TIMESCALE", "0");
    testhost::SetEnv("QT_QPA_PLATFORM", "offscreen");
    // The lines below build on root_, so SetUp stops here when the machine could not be made.
    ASSERT_NO_FATAL_FAILURE(MakeMachine("sva-app"));
    fs::create_directories(root_ / "run");
    // The XDG rules ask for a runtime folder that only its owner can access.
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "bin");
    // Where the program keeps its lock and its backup copy (Windows takes both from
    // the system, whatever the environment says).
    testhost::SetEnv("XDG_RUNTIME_DIR", (root_ / "run").string());
    testhost::SetEnv("XDG_DATA_HOME", (root_ / "data").string());
    // Windows keeps the lock in the temporary folder, which TMP names: one per test, so
    // that tests run side by side do not hold each other's locks.
    for (const char* name : {"TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        // The old values are kept for TearDown, which removes a variable saved as empty and sets
        // the others again.
        savedEnv_.emplace_back(name, value != nullptr ? value : "");
        testhost::SetEnv(name, (root_ / "run").string());
    }
    InstallMachine();
    SetTraceFile((root_ / "trace.log").string());
    // A program of a bit more than 1 MiB, outside every drive.
    program_ = root_ / "bin" / "strongbox";
    // The size is 1048576 + 4321 = 1052897 bytes. Run passes this file's path as argv[0].
    std::ofstream(program_, std::ios::binary) << std::string((1u << 20) + 4321, 'P');
}

void AppScenario::TearDown() {
    // Checked first, while the trace file is still there to be read.
    for (const std::string& secret : secrets_) {
        EXPECT_EQ(log_.find(secret), std::string::npos) << "secret in the log: " << secret;
        EXPECT_EQ(Trace().find(secret), std::string::npos) << "secret in the trace: " << secret;
    }
    SetTraceFile("");
    for (const auto& [name, value] : savedEnv_) {
        if (value.empty()) {
            testhost::UnsetEnv(name);
        } else {
            testhost::SetEnv(name, value);
        }
    }
    savedEnv_.clear();
    RemoveMachine();
}

void AppScenario::AddDrive(const std::string& serial, int mode, const std::vector<char>& letters,
                           std::uint64_t capacitySectors) {
    AttachDrive(DriveOfMode(serial, mode, capacitySectors), letters);
}

namespace {

// Starts the SDK on the machine for set-up work and closes it again, whatever happens.
struct SdkSession {
    // Held as a local object, so the SDK is closed on every way out, also when a failed ASSERT
    // returns early from the function.
    SdkSession() {
        EXPECT_EQ(SVA_InitAPI(nullptr), SVA_OK);
        TokenListInfo tokens[16] = {};
        for (auto& t : tokens) t.size = sizeof(TokenListInfo);
        std::uint32_t count = 16;
        const std::int32_t ids[1] = {0};
        EXPECT_EQ(SVA_ListTokens(tokens, &count, ids, ids, 0), SVA_OK);
    }
    ~SdkSession() { SVA_CloseAPI(); }
};

}  // namespace

QString Tr(const char* source) {
    // Built on the first call and kept until the program ends. A text without a translation comes
    // back as its source.
    static QTranslator* translator = [] {
        auto* t = new QTranslator;
        LoadCatalog(*t);
        return t;
    }();
    const QString text = translator->translate("QObject", source);
    return text.isEmpty() ? QString::fromUtf8(source) : text;
}

void AppScenario::FormatDrive(char letter, const std::string& serial) {
    // The public partition is resized to the size it already has, so the drive is formatted
    // without moving the border between its two parts.
    const auto publicSectors = static_cast<std::uint32_t>(State(serial).publicSectors);
    SdkSession sdk;
    ASSERT_EQ(SVA_ResizePublicPartition(letter, publicSectors, "PUBLIC", "SECURE", 1), SVA_OK);
}

void AppScenario::GivePassword(char letter, const std::string& password, const std::string& hint,
                               bool open) {
    // Recorded before the SDK is called, so TearDown looks for the password even if setting it
    // fails.
    secrets_.push_back(password);
    SdkSession sdk;
    ASSERT_EQ(SVA_SetPassword_Hint(letter, password.data(), static_cast<int>(password.size()),
                                   hint.data(), static_cast<int>(hint.size()), 0, nullptr, 0),
              SVA_OK);
    // Unless the caller wants the drive left open, it is logged out again with the same password.
    if (!open) {
        ASSERT_EQ(SVA_Logout(letter, password.data(), static_cast<int>(password.size()), 1),
                  SVA_OK);
    }
}

int AppScenario::Run(const std::vector<std::string>& args) {
    std::vector<std::string> storage = {program_.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers go into the strings of storage, which must not grow from here on: a
    // reallocation would leave them dangling. The closing null is not counted, so one extra
    // argument gives an argc of 2 and three entries in argv.
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int rc = StrongboxMain(static_cast<int>(storage.size()), argv.data(),
                                 [this](piSingleApplication&) { driver_.Start(); });
    // log_ holds the latest run only, while app.log collects the output of all runs in the test.
    log_ = ::testing::internal::GetCapturedStdout();
    // Kept with the machine when a test fails.
    std::ofstream(root_ / "app.log", std::ios::app) << log_;
    return rc;
}

fs::path AppScenario::VolumeFile(char letter, const std::string& name) {
    const auto path =
        platform::Get().drives().ResolveDrivePath(std::string(1, letter) + ":/" + name);
    return path ? *path : fs::path();
}

std::string AppScenario::Trace() const {
    std::ifstream in(root_ / "trace.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace steps {

Step Login(const QString& password) {
    // The password is captured by value, since the step runs long after this function has
    // returned.
    return [password](QWidget* w) {
        auto* main = As<StrongboxDlg>(w);
        if (!main) return;
        main->_pwdEdit->setText(password);
        main->_loginBtn->click();
    };
}

Step ClickSettings() {
    return [](QWidget* w) {
        if (auto* main = As<StrongboxDlg>(w)) main->_settingBtn->click();
    };
}

Step ClickSize() {
    return [](QWidget* w) {
        if (auto* edit = As<MyEditDlg>(w)) edit->_sizeBtn->click();
    };
}

Step ResizeWith(const QString& password, int* publicMB) {
    // The pointer is copied, not the number, so the caller's variable must live until the step has
    // run. It is written only then.
    return [=](QWidget* w) {
        auto* size = As<MyConfigSizeDlg>(w);
        if (!size) return;
        // The slider moves first, so that the size read next belongs to the new position and is
        // the one confirmed with OK.
        size->_slider->setValue(512);
        *publicMB = size->Public();
        size->_pwdEdit->setText(password);
        size->_okBtn->click();
    };
}

}  // namespace steps
