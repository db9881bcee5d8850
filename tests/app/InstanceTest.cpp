// One running copy per key, the end of the program when its drive goes, and the backup
// copy of a program started from a drive.
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <fstream>
#include <sstream>

#include "AppScenario.h"
#include "TestHost.h"
#include "app/piSingleApplication.h"

namespace fs = std::filesystem;

namespace {

const QString kRunning = Tr("Duvuzi Application already running");

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Kills every process whose program file lies under `dir` when it goes out of scope.
struct KillProgramsUnder {
    fs::path dir;
    ~KillProgramsUnder() { testhost::KillProgramsUnder(dir); }
};

// Waits for another process to write `needle` into `file` (a real process, real time).

bool WaitForText(const fs::path& file, const std::string& needle, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (ReadFile(file).find(needle) != std::string::npos) return true;
        QThread::msleep(20);
    }
    return false;
}

class InstanceScenario : public AppScenario {
protected:
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SVA_SIM", QString::fromStdString((root_ / "machine").string()));
        env.insert("SVA_SIM_TIMESCALE", "0");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("SVA_TRACE");
        return env;
    }
};

TEST_F(InstanceScenario, SecondStartWithTheSameSerialIsRefused) {
    AddDrive("ONCE", 7, {'E', 'F'});
    QLockFile other(piSingleApplication::LockPath("ONCE"));
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_EQ(Run({"ONCE"}), 0);
    EXPECT_EQ(driver_.hints, QStringList{kRunning});
    EXPECT_EQ(log_.find("SVA_InitAPI"), std::string::npos);
    // Another serial is another key (and, matching no drive, the first drive is used).
    EXPECT_EQ(Run({"OTHER"}), 0);
    EXPECT_EQ(driver_.hints.size(), 1);
    EXPECT_EQ(driver_.windows, std::vector<std::string>{"MyEditDlg"});
}

TEST_F(InstanceScenario, LockOfAKilledInstanceIsFreeAgain) {
    QProcess first;
    first.setProcessEnvironment(Environment());
    first.setStandardOutputFile(QString::fromStdString((root_ / "first.log").string()));
    first.start(STRONGBOX_PATH, {"KILLME"});
    ASSERT_TRUE(first.waitForStarted());
    // It shows Tr("Device not found") and waits for the user, holding its lock.
    ASSERT_TRUE(WaitForText(root_ / "first.log", "_deviceCheckEnabled  1"));
    EXPECT_EQ(Run({"KILLME"}), 0);
    EXPECT_EQ(driver_.hints, QStringList{kRunning});

    first.kill();  // SIGKILL: nothing of the program runs any more
    ASSERT_TRUE(first.waitForFinished());
    EXPECT_EQ(Run({"KILLME"}), 0);
    EXPECT_EQ(driver_.hints.back(), Tr("Device not found"));
}

TEST_F(InstanceScenario, RemovalWhileADialogIsOpenEndsTheProgram) {
    AddDrive("PULL", 7, {'E', 'F'});
    driver_.rejectWhenIdle = false;
    driver_.steps = {[this](QWidget*) {
        std::string error;
        EXPECT_TRUE(machine_->SetPlugged("PULL", false, &error)) << error;
    }};
    EXPECT_EQ(Run({"PULL"}), 0);
    EXPECT_EQ(driver_.hints, QStringList{Tr("Device removed!")});
    EXPECT_EQ(driver_.windows, std::vector<std::string>{"MyEditDlg"});
    EXPECT_NE(log_.find("piSingleApplication::_OnDeviceRemoved"), std::string::npos);
}

TEST_F(InstanceScenario, ProgramStartedFromADriveRestartsFromItsBackupCopy) {
    AddDrive("HOME", 7, {'E', 'F'});
    FormatDrive('E', "HOME");
#ifdef _WIN32
    // Windows names the per-user data folder itself, whatever the environment says.
    const fs::path dataHome = qEnvironmentVariable("APPDATA").toStdWString();
    const std::string name = "strongbox.exe";
#else
    const fs::path dataHome = root_ / "data";
    const std::string name = "strongbox";
#endif
    const fs::path onDrive = VolumeFile('F', name);
    ASSERT_FALSE(onDrive.empty());
    fs::copy_file(STRONGBOX_PATH, onDrive);
    fs::permissions(onDrive, fs::perms::owner_all);

    // Whatever happens below, no copy of the program outlives the test.
    const KillProgramsUnder killCopies{root_};
    const KillProgramsUnder killBackups{dataHome / "strongbox"};
    QProcess first;
    first.setProcessEnvironment(Environment());
    const fs::path log = root_ / "first.log";
    first.setStandardOutputFile(QString::fromStdString(log.string()));
    // The restarted copy inherits these; a pipe closed when `first` ends would kill it
    // with SIGPIPE at its first warning.
    first.setStandardErrorFile(QString::fromStdString((root_ / "first.err").string()));
    first.start(QString::fromStdString(onDrive.string()), {});
    ASSERT_TRUE(first.waitForFinished(60000)) << ReadFile(log);
    EXPECT_EQ(first.exitCode(), 0);
    const fs::path copy = dataHome / "strongbox" / "F" / name;
    EXPECT_TRUE(fs::exists(copy));

    // The copy runs with three arguments: an empty serial, the drive's program, nothing.
    ASSERT_TRUE(WaitForText(log, "_deviceCheckEnabled  1")) << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("argv[0]-->[" + copy.string() + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("argc-->[4]"), std::string::npos);
    // ... and does not copy itself again.
    const auto firstBackup = text.find("backup>>[");
    ASSERT_NE(firstBackup, std::string::npos);
    EXPECT_EQ(text.find("backup>>[", firstBackup + 1), std::string::npos);

    // A second start from the same drive while the copy runs.
    program_ = onDrive;
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(driver_.hints, QStringList{kRunning});
}

}  // namespace
