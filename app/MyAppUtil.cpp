/*
 * Reacts to wrong passwords and runs the reset worker behind its progress window.
 * _DoPasswordWarning reads the attempt counter and hands over to _DoDeviceReset at the maximum;
 * the worker's results are copied out after its thread has ended. A failure is also recorded in
 * _deviceResetFailed, which ends the dialog loop.
 */
#include "app/MyAppUtil.h"

#include <QLabel>
#include <QObject>

#include "Catalog.h"
#include "MyHintDlg.h"
#include "MyProgressDlg.h"
#include "app/AppState.h"
#include "app/Message.h"
#include "app/MyResetProgressThread.h"
#include "transport/DebugLog.h"

QString ResetFinishedText(bool defaultSet) {
    QString text = QObject::tr("Device reset finished!");
    if (defaultSet) text += QStringLiteral("\n\n") + DefaultPasswordText();
    return text;
}

int _DoPasswordWarning(QWidget* parent) {
    std::uint8_t state = 0;
    std::int32_t count = 0;
    std::int32_t max = 0;
    const int rc = SVA_GetStatus(_targetDriveDefault, &state, &count, &max);
    DebugLog("SVA_GetStatus[%d] line:[%s][%d]\n", rc, "_DoPasswordWarning", __LINE__);
    QString text = QObject::tr("Password error please try again. Error time:") +
                   QStringLiteral("%1/%2").arg(count).arg(max);
    if (rc == 0) {
        // With a maximum of 5, a count of 4 adds the last-chance warning and a count of 5 resets
        // the drive.
        if (max - count == 1) {
            text += QLatin1Char('\n') +
                    QObject::tr("If next password fails, the disk will be formatted.");
        } else if (count == max) {
            bool defaultSet = false;
            bool converted = false;
            if (_DoDeviceReset(parent, &defaultSet, &converted) != 0) return 1;
            // Replaces the wrong-password text, so the user sees one message after the reset.
            text = ResetFinishedText(defaultSet);
        }
    }
    ShowMessage(text, parent);
    return 0;
}

int _DoDeviceReset(QWidget* parent, bool* defaultSet, bool* converted, bool finishing) {
    _deviceChanged = 1;
    *defaultSet = false;
    *converted = false;
    if (!finishing)
        ShowMessage(QObject::tr("Reached the maximum number of wrong password, the device will be "
                                "reset now! Do not unplug the device before completion. The format "
                                "may be corrupted."),
                    parent);
    MyResetProgressThread worker;
    int failed = 0;
    {
        // Declared after the worker, the dialog is destroyed before the worker it points to.
        MyProgressDlg dialog(&worker, parent);
        dialog._textLabel->setText(QObject::tr("Formatting......"));
        _sdkBusyOnWorker = true;
        dialog.Start(0, 100, 300);
        dialog.exec();
        // The window may close before the thread has ended; waiting keeps the busy flag set and
        // the result fields unread until then.
        worker.wait();
        _sdkBusyOnWorker = false;
        *defaultSet = worker.defaultSet;
        *converted = worker.converted;
        failed = worker.failed;
    }
    if (failed != 0) _deviceResetFailed = true;
    return failed;
}

bool ResetLeftUnfinished() {
    // These tests use stored state and rule out drives without two separate letters before the SDK
    // is asked.
    if (_havePassword != 0 || _deviceMode == 8 || _targetDriveSec == 0 || _targetDrivePub == 0 ||
        _targetDriveSec == _targetDrivePub) {
        return false;
    }
    char root[4] = {};
    return SVA_CheckMounted(_targetDriveSec, root) != SVA_OK &&
           SVA_CheckMounted(_targetDrivePub, root) == SVA_OK;
}

