/*
 * Runs the reset on a worker thread: check the mode, erase, ask about NTFS, then restore the drive
 * according to its mode. Modes 7 and 21 need at most a format, while mode 8 also gets a password,
 * a logon, the program copy and a logout. Results go into the public fields, to be read after the
 * thread has ended, and each way out calls NotifyFinished.
 */
#include "app/MyResetProgressThread.h"

#include <QObject>
#include <cstring>

#include "app/AppState.h"
#include "app/LogonState.h"
#include "app/SdkText.h"
#include "app/VolumeUtil.h"
#include "platform/Platform.h"
#include "transport/DebugLog.h"

namespace {
// 13 * 1024 MB, the 13 GB named in the question to the user.
constexpr std::uint32_t kNtfsThresholdMB = 13312;
}

void MyResetProgressThread::run() {
    defaultSet = false;
    converted = false;
    failed = 0;
    // It reports the error but cannot end run(), so each caller returns right after it. The failed
    // flag is set before the window is notified.
    const auto fail = [this](const char* what, int rc) {
        DebugLog("%s ERROR!! \n return code = %d\n", what, rc);
        ShowHintAndWait(false, errorText(rc));
        failed = 1;
        NotifyFinished(QString());
    };

    // Erasing is the point of no return: a drive whose partitions this worker cannot
    // restore afterwards is refused before anything is touched.
    if (_deviceMode != 7 && _deviceMode != 8 && _deviceMode != 21) {
        fail("MyResetProgressThread mode", SVA_ERR_DEVICE);
        return;
    }

    const char letter = _targetDrivePub != 0 ? _targetDrivePub : _targetDriveDefault;
    int rc = SVA_ResetPassword(letter, "SECURE", 1);
    if (rc != 0) {
        fail("SVA_ResetPassword", rc);
        return;
    }

    // 2048 sectors of 512 bytes make one MB: 27262976 sectors give 13312, just enough for the NTFS
    // offer.
    const std::uint32_t secureMB = _deviceInfo.secureSize / 2048;
    std::int32_t nonAdmin = 0;
    rc = SVA_isHID(&nonAdmin);
    if (rc != 0) DebugLog("SVA_isHID ERROR!! \n return code = 0x%02x\n", rc);
    DebugLog("SVA_isHID iNonAdmin%d\n", nonAdmin);

    // The device check is off while the question waits for an answer.
    _deviceCheckEnabled = false;
    bool convert = false;
    if (secureMB >= kNtfsThresholdMB && nonAdmin == 0) {
        convert = ShowHintAndWait(true, QObject::tr("If you like your partition(s) to be convert "
                                                    "to NTFS format (capacity > 13GB only), press "
                                                    "OK. Otherwise, press Cancel")) == 1;
    }
    _deviceCheckEnabled = true;
    DebugLog("line:[%s][%d]\n", "MyResetProgressThread::run", __LINE__);

    if (_deviceMode == 7 || _deviceMode == 21) {
        DebugLog("7==_deviceMode line:[%s][%d]\n", "MyResetProgressThread::run", __LINE__);
        _deviceChanged = 1;
        if (convert && secureMB >= kNtfsThresholdMB) {
            DebugLog("%c:\\\n", _targetDriveSec);
            FormatNTFS(_targetDriveSec, "SECURE");
            converted = true;
        }
    } else {
        defaultSet = true;
        const auto length = static_cast<std::int32_t>(std::strlen(defaultPassword));
        rc = SVA_SetPassword_Hint(_targetDriveDefault, defaultPassword, length, defaultPassword,
                                  length, 0, nullptr, 0);
        if (rc != 0) {
            fail("SVA_SetPassword_Hint", rc);
            return;
        }
        // The logon comes before the format and the copy, which both work on the secure partition.
        rc = _FixUSBStatus(defaultPassword, true);
        DebugLog("_FixUSBStatus[%d] line:[%s][%d]\n", rc, "MyResetProgressThread::run", __LINE__);
        if (rc != 0) {
            fail("SVA_Login", rc);
            return;
        }
        if (convert && secureMB >= kNtfsThresholdMB) {
            FormatNTFS(_targetDriveSec, "SECURE");
            converted = true;
        }
        DebugLog("8==_deviceMode line:[%s][%d]\n", "MyResetProgressThread::run", __LINE__);
        _CopyAppFile(_targetDriveSec);
        // The logon served only the steps above; the user finds the partition logged out again.
        SVA_Logout(_targetDriveDefault, nullptr, 0, 0);
        platform::Get().sync().Sleep(1000);
    }
    NotifyFinished(QString());
}
