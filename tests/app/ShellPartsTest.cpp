// The shell's parts on their own: text for the SDK, sizes and pictures, volume
// utilities, and the reset's refusal of a drive it cannot restore.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <fstream>

#include "AppScenario.h"
#include "MyConfigSizeDlg.h"
#include "MyEditDlg.h"
#include "MyHintDlg.h"
#include "app/AppState.h"
#include "app/MyAppUtil.h"
#include "app/SdkText.h"
#include "app/VolumeUtil.h"
#include "piImageButton.h"
#include "piImageSlider.h"
#include "platform/Platform.h"
#include "sdk/sva.h"

namespace fs = std::filesystem;

namespace {

// Windows need an application object; these tests make their own.
class ShellParts : public AppScenario {
protected:
    // The base fixture is set up first, then the global state is cleared, and the application
    // object comes last, before a test body builds its first window.
    void SetUp() override {
        AppScenario::SetUp();
        ResetAppState();
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // The reverse of SetUp: the application object goes while the base fixture's surroundings
    // still exist.
    void TearDown() override {
        app_.reset();
        AppScenario::TearDown();
    }
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
    // that outlive app_ and not locals of SetUp. The array ends in a null pointer, as main's argv
    // does.
    int argc_ = 1;
    char name_[16] = "app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

TEST(SdkText, HintIsCutAtACharacterBoundaryToFitThirtyTwoBytes) {
    const QString twoByte = QString(30, QChar(0xE9));             // é: two bytes each in UTF-8
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x92");  // four bytes, two UTF-16 units
    // In any system encoding: the longest run of whole leading characters that fits.
    for (const QString& hint :
         {twoByte, "a" + twoByte, "abc" + emoji.repeated(8), QString("plain hint"), QString()}) {
        SCOPED_TRACE(hint.toStdString());
        const QByteArray out = ToSdkHint(hint);
        ASSERT_LE(out.size(), 32);
        // Searches for the leading part of the hint whose encoding equals the output. It steps two
        // units over a surrogate pair, so it never tests half an emoji. If nothing matches, it
        // stops at the full hint and the ASSERT below fails.
        qsizetype whole = 0;
        while (whole < hint.size() && hint.left(whole).toLocal8Bit() != out) {
            whole += hint.at(whole).isHighSurrogate() ? 2 : 1;
        }
        ASSERT_EQ(hint.left(whole).toLocal8Bit(), out) << "not a run of whole characters";
        if (whole < hint.size()) {
            // Adding one more whole character must pass 32 bytes. Otherwise the function cut
            // earlier than it had to.
            const qsizetype next = hint.at(whole).isHighSurrogate() ? 2 : 1;
            EXPECT_GT(hint.left(whole + next).toLocal8Bit().size(), 32) << "stopped short";
        }
    }
    // Where the system encoding is UTF-8 (Linux; Windows uses its ANSI code page), the
    // multi-byte cases in figures.
    if (QString::fromLocal8Bit("\xC3\xA9") == QString(QChar(0xE9))) {
        // Sixteen characters of two bytes fill the 32 bytes exactly.
        EXPECT_EQ(ToSdkHint(twoByte).size(), 32);
        // One byte for the "a" and 15 * 2 for the rest make 31; a sixteenth é would need 33.
        EXPECT_EQ(ToSdkHint("a" + twoByte).size(), 31);  // half a character never goes
        EXPECT_EQ(QString::fromLocal8Bit(ToSdkHint("a" + twoByte)), "a" + QString(15, QChar(0xE9)));
        // Three letters and seven emoji take 3 + 7 * 4 = 31 bytes; the eighth emoji would need 35.
        EXPECT_EQ(ToSdkHint("abc" + emoji.repeated(8)).size(), 31);
    }
    EXPECT_EQ(ToSdkHint("plain hint"), QByteArray("plain hint"));
    EXPECT_TRUE(ToSdkHint("").isEmpty());
}

TEST(SdkText, ErrorTextOfListedAndUnlistedCodes) {
    EXPECT_EQ(errorText(93), "The device is unready");
    // The number in the text is hexadecimal: 48 is 0x30, and 101 below is 0x65.
    EXPECT_EQ(errorText(48), "Unknown error 30");
    EXPECT_EQ(errorText(101), "Unknown error 65");
}

// Sizes are in sectors, and 15 MB is 30720 of them. The result is the smallest multiple of the
// given unit that reaches this: 4096 * 8 = 32768, and 10000 * 4 = 40000 because 10000 * 3 falls
// short. A unit already large enough is returned unchanged.
TEST(DeviceState, UnitIsRaisedToFifteenMegabytesInWholeUnits) {
    EXPECT_EQ(RaiseUnitSize(4096), 32768u);
    EXPECT_EQ(RaiseUnitSize(10240), 30720u);
    EXPECT_EQ(RaiseUnitSize(10000), 40000u);
    EXPECT_EQ(RaiseUnitSize(30720), 30720u);
    EXPECT_EQ(RaiseUnitSize(65536), 65536u);
}

TEST(DeviceState, MinimumSizeCoversTheProgramInWholeUnits) {
    // A unit of 30720 sectors is 15 MB. A program of 20 MB needs two units, so 30; one of 4 MB
    // fits in a single unit, so 15.
    EXPECT_EQ(MyEditDlg::MinimumSizeMB(30720, 20), 30);
    EXPECT_EQ(MyEditDlg::MinimumSizeMB(30720, 4), 15);
}

TEST_F(ShellParts, DrivePictureFollowsTheSecureShareAndSurvivesZeroCapacity) {
    QPixmap blue(200, 10), black(200, 10);
    blue.fill(Qt::blue);
    black.fill(Qt::black);
    // Counts the black columns from the left edge, along row 5, up to the first column of another
    // colour.
    const auto blackColumns = [](const QPixmap& p) {
        const QImage image = p.toImage();
        int n = 0;
        while (n < image.width() && image.pixelColor(n, 5) == Qt::black) ++n;
        return n;
    };
    EXPECT_EQ(blackColumns(MyEditDlg::DrivePicture(blue, black, 0, 100)), 68);
    EXPECT_EQ(blackColumns(MyEditDlg::DrivePicture(blue, black, 100, 100)), 200);
    // Black grows from 68 columns at no share to all 200 at the full share, so half gives 68 + 132
    // / 2 = 134. A capacity of zero is a case of its own and shows no black at all.
    EXPECT_EQ(blackColumns(MyEditDlg::DrivePicture(blue, black, 50, 100)), 134);
    EXPECT_EQ(blackColumns(MyEditDlg::DrivePicture(blue, black, 0, 0)), 0);
}

TEST_F(ShellParts, SettingsWithZeroCapacityOffersNoResize) {
    _deviceMode = 7;
    _unitSize = 30720;
    MyEditDlg edit;
    edit.RefreshCapacity();
    EXPECT_FALSE(edit._sizeBtn->isEnabled());
    EXPECT_EQ(edit._publicLabel->text(), "0(MB)");

    MyConfigSizeDlg size;
    size.SetCapacity(0, 0, 15);
    EXPECT_TRUE(size._okBtn->isHidden());
    size._slider->setValue(700);  // nothing divides by zero
    EXPECT_TRUE(size._okBtn->isHidden());
}

TEST_F(ShellParts, SliderRoundsTheSecureShareUpToWholeUnits) {
    _unitSize = 30720;
    MyConfigSizeDlg size;
    // The arguments are the total, the current public size and the smallest partition, all in MB.
    size.SetCapacity(8000, 4000, 15);
    size._slider->setValue(0);
    EXPECT_EQ(size.Public(), 7985);
    size._slider->setValue(2048);
    // At this end the public part is held at the 15 MB minimum. The remaining 7985 MB is not a
    // whole number of 15 MB units, so the minimum wins over the rounding.
    EXPECT_EQ(size.Public(), 15);
    size._slider->setValue(1024);
    // The middle of the slider asks for 4000 MB secure, which is raised to 267 units of 15 MB, or
    // 4005. The public part gets the other 3995.
    EXPECT_EQ(size.Public(), 8000 - 4005);
    // A current split below the minimum hides OK until the slider moves.
    MyConfigSizeDlg small;
    small.SetCapacity(8000, 10, 15);
    EXPECT_TRUE(small._okBtn->isHidden());
    // A drive smaller than two minimum partitions offers no split at all.
    MyConfigSizeDlg tiny;
    tiny.SetCapacity(20, 10, 15);
    // Two minimum partitions need 30 MB and the drive has 20, so moving the slider must not bring
    // OK back.
    tiny._slider->setValue(700);
    EXPECT_TRUE(tiny._okBtn->isHidden());
}

TEST_F(ShellParts, CloseDriveWindowsMatchesTheDriveInTheTitle) {
    const auto removable = machine_->AddWindow("Removable Disk (F:)");
    const auto root = machine_->AddWindow("f:\\photos");
    const auto other = machine_->AddWindow("F - backup");
    // Calling with both cases of the letter shows that case matters neither in the argument nor in
    // the title: each matching window gets one request per call, two in all. "F - backup" lacks
    // the colon after the letter and gets none.
    CloseDriveWindows('f');
    CloseDriveWindows('F');
    std::map<std::uint64_t, int> requests;
    for (const auto& w : machine_->Windows()) requests[w.id] = w.closeRequests;
    EXPECT_EQ(requests[removable], 2);
    EXPECT_EQ(requests[root], 2);
    EXPECT_EQ(requests[other], 0);
}

TEST_F(ShellParts, FormatNtfsRunsTheToolOfTheSystemVersion) {
    AddDrive("NTFS", 7, {'E', 'F'});
    FormatNTFS('F', "PUBLIC");
    platform::sim::MachineSettings xp;
    xp.os = platform::sim::Os::kXp;
    // The system version changes between the two calls, so the first run uses format and the
    // second convert, which takes no volume label.
    ASSERT_TRUE(machine_->SetSettings(xp));
    FormatNTFS('G', "SECURE");
    const auto runs = machine_->ToolRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].commandLine, "format F: /v:PUBLIC /X /Q /A:64K /FS:NTFS /backup");
    EXPECT_EQ(runs[1].commandLine, "convert G: /X /FS:NTFS");
}

TEST_F(ShellParts, ProgramSizeAndCopyOverAReadOnlyLeftover) {
    const fs::path dir = root_ / "prog";
    fs::create_directories(dir);
    // This is one byte short of 3 MB (3 * 1048576 - 1), so the expected 2 shows that the size is
    // rounded down.
    std::ofstream(dir / "strongbox", std::ios::binary) << std::string(3145727, 'x');
    // GetAppSizeMB and CopyAppToFolder take the program's folder and name from these globals, so
    // both must be set first.
    std::strcpy(appFilePath, dir.string().c_str());
    std::strcpy(appFile, "strongbox");
    EXPECT_EQ(GetAppSizeMB(), 2);

    const fs::path target = root_ / "target";
    fs::create_directories(target);
    std::ofstream(target / "strongbox") << "old";
    fs::permissions(target / "strongbox", fs::perms::owner_read);
    EXPECT_TRUE(CopyAppToFolder(QString::fromStdString(target.string())));
    EXPECT_EQ(fs::file_size(target / "strongbox"), 3145727u);
    // Writable and runnable by its owner, and by nobody else (Windows keeps access
    // in lists, not in these bits: there only the read-only mark is gone).
    const fs::perms perms = fs::status(target / "strongbox").permissions();
    EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
#ifndef _WIN32
    EXPECT_EQ(perms & fs::perms::owner_all, fs::perms::owner_all);
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
#endif
}

TEST_F(ShellParts, CopyToADriveThatNeverMountsGivesUp) {
    std::strcpy(appFilePath, program_.parent_path().string().c_str());
    std::strcpy(appFile, "strongbox");
    ::testing::internal::CaptureStdout();
    // No drive with the letter Q was added, so the wait for its mount can only end by the timeout,
    // which is looked for in the captured output.
    _CopyAppFile('Q');
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("timeout check mountPath :[_CopyAppFile][593]"), std::string::npos);
}

TEST_F(ShellParts, ResetRefusesAModeItCannotRestore) {
    AddDrive("ODD", 7, {'E', 'F'});
    GivePassword('E', "Keep1234", "h");
    ASSERT_EQ(SVA_InitAPI(nullptr), SVA_OK);
    _targetDriveDefault = _targetDriveSec = 'E';
    _targetDrivePub = 'F';
    // The emulated drive really has mode 7. Only the program's own idea of the mode is changed, to
    // one the reset does not handle.
    _deviceMode = 9;
    UserDriver driver;
    driver.Start();
    // Both flags start as true, so finding defaultSet false afterwards shows that the reset wrote
    // it.
    bool defaultSet = true, converted = true;
    EXPECT_EQ(_DoDeviceReset(nullptr, &defaultSet, &converted), 1);
    SVA_CloseAPI();
    EXPECT_FALSE(defaultSet);
    ASSERT_EQ(driver.hints.size(), 2);
    EXPECT_EQ(driver.hints[1], errorText(34));
    EXPECT_EQ(State("ODD").passwordState, emu::kStateLocked);  // nothing erased
}

}  // namespace
