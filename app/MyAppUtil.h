// Wrong-password warning and device reset.
#pragma once

class QWidget;

// After the SDK reported a wrong password: shows the counter, warns before the last
// attempt, resets the drive at the maximum. 1 when a needed reset failed, else 0.
// Callers clear _deviceChanged before and read it after: 1 means the drive was reset.
int _DoPasswordWarning(QWidget* parent);
// Runs the reset behind its progress window: 1 failed, 0 done.
int _DoDeviceReset(QWidget* parent, bool* defaultSet, bool* converted);
// "Device reset finished!" and, when the default password was set, its message.
class QString;
QString ResetFinishedText(bool defaultSet);
