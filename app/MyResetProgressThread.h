// The device reset's worker: erases the secure area, gives a mode-8 drive the
// default password and a copy of the program, and offers NTFS for a large secure
// partition. It talks to the user only through its progress window.
#pragma once

#include "MyProgressThread.h"

// The default password a reset gives a mode-8 drive (also its hint).
inline constexpr const char* defaultPassword = STRONGBOX_DEFAULT_PASSWORD;

class MyResetProgressThread : public MyProgressThread {
    Q_OBJECT
public:
    explicit MyResetProgressThread(QObject* parent = nullptr) : MyProgressThread(parent) {}
    bool defaultSet = false;
    bool converted = false;
    int failed = 0;

protected:
    void run() override;
};
