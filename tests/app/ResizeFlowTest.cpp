// Resizing through the settings and size windows, with the restoration afterwards.
#include "AppScenario.h"
#include "MyConfigSizeDlg.h"
#include "MyEditDlg.h"
#include "StrongboxDlg.h"
#include "piImageButton.h"
#include "piImageSlider.h"
#include "piPwdEdit.h"

namespace {

using namespace steps;

// The test body turns the mode into a drive layout: mode 8 gets the single letter E, the other
// mode used here, 7, gets E and F.
struct ResizeCase {
    int mode;
    char copyLetter;  // where the program lands last
};

class ResizeWithPassword : public AppScenario, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeWithPassword, RestoresPasswordHintLogonAndProgram) {
    const ResizeCase& c = GetParam();
    if (c.mode == 8)
        AddDrive("RS", 8, {'E'});
    else
        AddDrive("RS", c.mode, {'E', 'F'});
    FormatDrive('E', "RS");
    GivePassword('E', "Resize77", "size hint");
    // ResizeWith fills publicMB through the pointer while Run works, so the variable has to live
    // until Run returns and is read only afterwards.
    int publicMB = 0;
    driver_.steps = {ClickSettings(), ClickSize(), ResizeWith("Resize77", &publicMB)};
    EXPECT_EQ(Run({"RS"}), 0);
    // This is an ASSERT because the next line indexes hints[1], which must not be read from a
    // shorter list.
    ASSERT_EQ(driver_.hints.size(), 2) << driver_.hints.join("|").toStdString();
    EXPECT_EQ(driver_.hints[1], Tr("Configure size successfully!"));
    const emu::DriveState state = State("RS");
    EXPECT_EQ(state.passwordState, emu::kStateLocked);
    EXPECT_EQ(state.hint, "size hint");
    // The drive counts sectors and the window megabytes: 2048 sectors of 512 bytes make 1 MB, so
    // 12288000 sectors compare as 6000.
    EXPECT_EQ(state.publicSectors / 2048, static_cast<std::uint64_t>(publicMB));
    EXPECT_TRUE(std::filesystem::exists(VolumeFile(c.copyLetter, "strongbox")));
    EXPECT_EQ(driver_.windows.back(), "StrongboxDlg");
}

INSTANTIATE_TEST_SUITE_P(AppScenario, ResizeWithPassword,
                         ::testing::Values(ResizeCase{7, 'F'}, ResizeCase{8, 'E'}));

TEST_F(AppScenario, ModeEightResizeAlsoCopiesOntoTheSecurePartition) {
    AddDrive("RS8", 8, {'E'});
    FormatDrive('E', "RS8");
    GivePassword('E', "Resize88", "h");
    int publicMB = 0;
    driver_.steps = {ClickSettings(), ClickSize(), ResizeWith("Resize88", &publicMB)};
    EXPECT_EQ(Run({"RS8"}), 0);
    EXPECT_NE(log_.find("_CopyAppFile ["), std::string::npos);
    // 69 is the character code of 'E', the one letter this drive was given. The log prints the
    // letter as a number.
    EXPECT_NE(log_.find("]_targetDriveSec[69]\n"), std::string::npos);
}

TEST_F(AppScenario, FailedResizeEndsTheProgramWithOne) {
    AddDrive("FAIL", 7, {'E', 'F'});
    // The emulated drive refuses volume locks from here on, which makes the resize fail and Run
    // return 1.
    Modify("FAIL", [](emu::DriveState& s) { s.volumeLocksRefused = true; });
    int publicMB = 0;
    // A mode 7 drive without a password starts in the settings window, so the steps begin with
    // ClickSize and leave out ClickSettings.
    driver_.steps = {ClickSize(), ResizeWith("", &publicMB)};
    EXPECT_EQ(Run({"FAIL"}), 1);
    ASSERT_EQ(driver_.hints.size(), 2);
    // Only the start is compared, because the error code follows the translated text.
    EXPECT_TRUE(driver_.hints[1].startsWith(Tr("Configure size fail!  Error code = ")))
        << driver_.hints[1].toStdString();
}

TEST_F(AppScenario, SizeWindowCannotCloseWhileTheWorkerRuns) {
    AddDrive("BUSY", 7, {'E', 'F'});
    bool stayedOpen = false;
    // Everything in this step runs inside one call, before control returns to the event loop. That
    // keeps the worker counted as running while both ways of closing the window are tried.
    driver_.steps = {ClickSize(), [&](QWidget* w) {
                         auto* size = As<MyConfigSizeDlg>(w);
                         size->_slider->setValue(1024);
                         size->_okBtn->click();
                         // The worker's end is delivered later: it is still counted as running.
                         size->reject();
                         size->close();
                         // Visibility alone would prove little: Resizing() confirms that the
                         // worker still counted as running when the closes were refused.
                         stayedOpen = size->isVisible() && size->Resizing();
                     }};
    EXPECT_EQ(Run({"BUSY"}), 0);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(driver_.hints.contains(Tr("Configure size successfully!")));
}

TEST_F(AppScenario, EmptyPasswordStartsNoResize) {
    AddDrive("EMPTY", 7, {'E', 'F'});
    GivePassword('E', "Empty123", "h");
    int publicMB = 0;
    // The public size is read before the run so that the last check can show the drive kept its
    // split, not merely that a hint appeared.
    const std::uint64_t before = State("EMPTY").publicSectors;
    driver_.steps = {ClickSettings(), ClickSize(), ResizeWith("", &publicMB)};
    EXPECT_EQ(Run({"EMPTY"}), 0);
    EXPECT_TRUE(driver_.hints.contains(Tr("Please enter password!")));
    EXPECT_EQ(State("EMPTY").publicSectors, before);
}

// Partitions of 13 GB and more may be turned to NTFS after the resize, when the user says so.
class ResizeLargeDrive : public AppScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(ResizeLargeDrive, AsksForNtfsAndRunsTheToolPerLargePartition) {
    const bool convert = GetParam();
    // One GiB is 2^21 sectors of 512 bytes, so the shift gives 134217728 sectors.
    AddDrive("BIG", 7, {'E', 'F'}, std::uint64_t{64} << 21);  // 64 GiB
    int publicMB = 0;
    driver_.steps = {ClickSize(), ResizeWith("", &publicMB)};
    driver_.answers = {true, convert};  // the format warning, then the NTFS question
    EXPECT_EQ(Run({"BIG"}), 0);
    // 13312 MB is 13 * 1024, the size from which the NTFS question is due. A smaller public
    // partition would make the checks below meaningless, so the test stops here.
    ASSERT_GE(publicMB, 13312);
    EXPECT_TRUE(driver_.hints.contains(
        Tr("If you like your partition(s) to be convert to NTFS format (capacity > 13GB only), "
           "press OK. Otherwise, press Cancel")))
        << driver_.hints.join("|").toStdString();
    EXPECT_EQ(driver_.hints.back(), Tr("Configure size successfully!"));
    std::vector<std::string> runs;
    for (const auto& run : machine_->ToolRuns()) runs.push_back(run.commandLine);
    if (convert) {
        // The vectors compare in order too: the public partition F is formatted before the secure
        // partition E.
        EXPECT_EQ(runs,
                  (std::vector<std::string>{"format F: /v:PUBLIC /X /Q /A:64K /FS:NTFS /backup",
                                            "format E: /v:SECURE /X /Q /A:64K /FS:NTFS /backup"}));
    } else {
        EXPECT_TRUE(runs.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(AppScenario, ResizeLargeDrive, ::testing::Bool());

}  // namespace
