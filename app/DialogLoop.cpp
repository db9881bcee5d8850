/*
 * Chooses a window from the password flag and mode in the shared state, runs it, then asks the
 * drive again so that the next pass chooses from what the window changed. _UpdateDevice must have
 * succeeded first, because the loop works with the letter it selected. The loop ends when a window
 * returns 0 or a reset fails.
 */
#include "app/DialogLoop.h"

#include <QLabel>

#include "MyEditDlg.h"
#include "MyEditPwdDlg.h"
#include "MyHintDlg.h"
#include "StrongboxDlg.h"
#include "app/AppState.h"
#include "app/Message.h"
#include "app/MyAppUtil.h"
#include "transport/DebugLog.h"

void RunDialogLoop() {
    for (;;) {
        if (_havePassword == 0) {
            int accepted = 0;
            // The question appears only if the drive looks half reset; Cancel falls through to the
            // ordinary windows.
            if (ResetLeftUnfinished() &&
                ShowMessage(QObject::tr("The last reset of this drive did not finish: its secure "
                                        "partition holds no file system. Finish the reset now? "
                                        "The public partition stays as it is."),
                            nullptr, true) == 1) {
                bool defaultSet = false;
                bool converted = false;
                if (_DoDeviceReset(nullptr, &defaultSet, &converted, true) == 1) return;
                ShowMessage(ResetFinishedText(defaultSet));
                // Counts as an accepted window, so the loop goes on to refresh the state.
                accepted = 1;
            } else if (_deviceMode == 8) {
                MyEditPwdDlg dialog;
                accepted = dialog.exec();
            } else {
                MyEditDlg dialog;
                dialog.RefreshCapacity();
                accepted = dialog.exec();
            }
            if (accepted == 0) return;
        } else {
            std::uint8_t state = 0;
            std::int32_t attempts = 0;
            std::int32_t maxAttempts = 0;
            const int rc = SVA_GetStatus(_targetDriveDefault, &state, &attempts, &maxAttempts);
            // With 5 of 5 attempts used the drive is reset without opening a window; a failed
            // status query opens the window instead.
            if (rc == 0 && attempts == maxAttempts) {
                bool defaultSet = false;
                bool converted = false;
                if (_DoDeviceReset(nullptr, &defaultSet, &converted) == 1) return;
                ShowMessage(ResetFinishedText(defaultSet));
            } else {
                StrongboxDlg dialog;
                if (dialog.exec() == 0) return;
            }
        }
        // A reset that failed from within a window has said so already; running it
        // again on the next pass would erase a second time.
        if (_deviceResetFailed) return;
        DebugLog("before deviceMode[%d],_havePassword[%d],_logon[%d] \n", _deviceMode,
                 _havePassword, _logon);
        _deviceInfo = EmptyDeviceInfo();
        const int rc = SVA_GetDeviceInfo(_targetDriveDefault, &_deviceInfo);
        DebugLog("SVA_GetDeviceInfo(main)[%d] line:[%s][%d]\n", rc, "main", __LINE__);
        // Only these three values are refreshed; letters and unit size stay as start-up found
        // them.
        _deviceMode = _deviceInfo.mode;
        _havePassword = _deviceInfo.havePassword;
        _logon = _deviceInfo.logon;
        DebugLog("_deviceMode[%d],_havePassword[%d],_logon[%d] \n", _deviceMode, _havePassword,
                 _logon);
        _deviceChanged = 0;
    }
}
