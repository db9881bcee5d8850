// Wrong-password warning and device reset.
#pragma once

class QWidget;

// After the SDK reported a wrong password: shows the counter, warns before the last
// attempt, resets the drive at the maximum. 1 when a needed reset failed, else 0.
// Callers clear _deviceChanged before and read it after: 1 means the drive was reset.
int _DoPasswordWarning(QWidget* parent);
// Runs the reset behind its progress window: 1 failed, 0 done. `finishing` runs it
// to finish one that was cut short, without the wrong-password warning first.
int _DoDeviceReset(QWidget* parent, bool* defaultSet, bool* converted, bool finishing = false);
// A reset cut short after its erase: the drive has no password, and its secure
// unit of its own shows no file system while the public one shows its own (a drive
// fresh from the factory shows neither). Running the reset again finishes it.
bool ResetLeftUnfinished();
// "Device reset finished!" and, when the default password was set, its message.
class QString;
QString ResetFinishedText(bool defaultSet);
