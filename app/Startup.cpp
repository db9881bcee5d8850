/*
 * Takes the program from its command line to its exit code. Answers that need no window come
 * first; then the state is reset, the serial read, the application object created with a lock key,
 * and the lock taken before the SDK is opened. A start without arguments may hand over to a backup
 * copy; otherwise the drive is looked up, with long retries in HID mode, and the result leads to
 * the dialog loop or to one message. Paths that get as far as the drive lookup close the SDK at
 * the end.
 */
#include "app/Startup.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "Catalog.h"
#include "MyHintDlg.h"
#include "UiLog.h"
#include "app/AppState.h"
#include "app/BackupAndRestart.h"
#include "app/DialogLoop.h"
#include "app/Message.h"
#include "app/SdkText.h"
#include "app/VolumeUtil.h"
#include "app/piSingleApplication.h"
#include "platform/Platform.h"
#include "transport/DebugLog.h"

namespace {

// The lock key when no serial is given, so that such starts exclude one another.
constexpr const char* kFixedKey = "7e2fcae0-8917-11e1-b0c4-0800200c9a66";

void UiLogToDebugLog(const char* text) {
    // Passed as an argument, not as the format, so a percent sign in the text is printed as it
    // stands.
    DebugLog("%s", text);
}

// A fatal start-up message: shown without exec(), the event loop runs until it closes.
int ShowFatal(piSingleApplication& app, const QString& text) {
    auto hint = std::make_unique<MyHintDlg>(false);
    hint->_textLabel->setText(text);
    // Closing the dialog ends the event loop started below; without this connection app.exec()
    // would not return on that account.
    QObject::connect(hint.get(), &QDialog::finished, &app, &QCoreApplication::quit);
    hint->show();
    const int result = app.exec();
    // Destroys the dialog while the application object still exists.
    hint.reset();
    return result;
}

bool CopyText(char* destination, std::size_t capacity, const QByteArray& text) {
    // Text that does not fit is refused, not cut, and one byte is kept for the terminator: a
    // 256-byte buffer takes 255 bytes and refuses 256.
    if (static_cast<std::size_t>(text.size()) >= capacity) return false;
    std::memcpy(destination, text.constData(), static_cast<std::size_t>(text.size()) + 1);
    return true;
}

constexpr const char* kHelp =
    "Usage: strongbox [SERIAL] [debug]\n"
    "Shows whether the secure partition of a password-protected USB drive is locked or\n"
    "open, logs it in and out, sets, changes and disables its password and divides the\n"
    "drive between its public and secure partitions.\n"
    "\n"
    "  SERIAL     the drive to work on, by serial number; one copy runs per drive\n"
    "  debug      accepted and ignored (the debug log always goes to standard output)\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Environment: SVA_SIM (run on a simulated machine), SVA_TRACE (append one line per\n"
    "drive command to a file), QT_QPA_PLATFORM (the display to use).\n"
    "See strongbox(1).\n";

#ifndef Q_OS_WIN
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value != nullptr && value[0] != 0;
}
#endif

// Answers that need no window. The toolkit aborts without a display, so that
// case is told in one line before it is created; the toolkit's own -platform
// option counts as a display choice.
std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("strongbox %s\n", STRONGBOX_VERSION_TEXT);
        return 0;
    }
#ifdef Q_OS_WIN
    // A Windows session always has its desktop.
    return std::nullopt;
#else
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) {
        return std::nullopt;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return std::nullopt;
    }
    std::fputs(
        "strongbox: no display (DISPLAY and WAYLAND_DISPLAY are unset): run it in a desktop "
        "session, or with QT_QPA_PLATFORM=offscreen for scripts\n",
        stderr);
    return 1;
#endif
}

}  // namespace

int StrongboxMain(int argc, char** argv,
                  const std::function<void(piSingleApplication&)>& onApplication) {
    // Runs before the application object exists, so help and version work without a display.
    if (const auto answer = AnswerWithoutWindow(argc, argv)) return *answer;
    ResetAppState();
    SetUiLogSink(&UiLogToDebugLog);
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "debug") == 0) {
            // Only the count drops; argv keeps its entries. "strongbox debug" therefore becomes
            // argc 1 and is treated as a start without arguments, while "strongbox SERIAL debug"
            // becomes 2 and keeps its serial.
            --argc;
            break;
        }
    }

    serial[0] = 0;
    const char* key = kFixedKey;
    bool serialTooLong = false;
    if (argc >= 2) {
        const std::size_t length = std::strlen(argv[1]);
        if (length >= kSerialCapacity) {
            // Only remembered here: the message needs the application object and the translator,
            // which come later.
            serialTooLong = true;
        } else {
            std::memcpy(serial, argv[1], length + 1);
            DebugLog("serial[%s]\n", serial);
            // The serial itself becomes the lock key, so copies for different drives can run side
            // by side. An empty argument keeps the fixed key.
            if (serial[0] != 0) key = argv[1];
        }
    }

    // The toolkit takes its own options out of argv and lowers argc with them.
    piSingleApplication app(argc, argv, key);
    QCoreApplication::setApplicationName(QStringLiteral("strongbox"));
    // What assistive technology calls a window that has no name of its own (a message).
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Strongbox"));
    // The caller's hook runs before the translator, the lock and the SDK are set up.
    if (onApplication) onApplication(app);
    // Declared after the application object, it is destroyed first; it must outlive its
    // installation, which ends just before the normal return.
    QTranslator translator;
    LoadCatalog(translator);
    DebugLog("%s", QLocale().name().toLocal8Bit().constData());
    DebugLog("Tresor-->build version time [%s %s]\n", __DATE__, __TIME__);
    DebugLog("argv[0]-->[%s]\n", argv[0]);
    // argv ends with a null pointer; a discounted "debug" may stand at argv[1].
    DebugLog("argv[1]-->[%s]\n", argv[1] != nullptr ? argv[1] : "");
    DebugLog("argc-->[%d]\n", argc);

    const QFileInfo self(QString::fromLocal8Bit(argv[0]));
    if (!CopyText(appFilePath, sizeof appFilePath, self.absolutePath().toLocal8Bit()) ||
        !CopyText(appFile, sizeof appFile, self.fileName().toLocal8Bit())) {
        // Both paths are kept or neither, so no directory is paired with a missing file name.
        appFilePath[0] = appFile[0] = 0;
    }
    DebugLog("appFilePath[%s]\n", appFilePath);
    DebugLog("appFile[%s]\n", appFile);
    const auto letter =
        platform::Get().drives().DriveLetterOfPath(self.absoluteFilePath().toStdString());
    _appDrive = letter ? *letter : 0;
    _iApSize = GetAppSizeMB();
    DebugLog("_iApSize %d", _iApSize);
    _deviceCheckEnabled = false;
    QCoreApplication::installTranslator(&translator);

    // Tested before the lock, because an overlong serial never became the key.
    if (serialTooLong) {
        DebugLog("serial too long\n");
        return ShowFatal(app, QObject::tr("The serial number is too long (at most %1 characters).")
                                  .arg(kSerialCapacity - 1));
    }
    // A second copy with the same key stops here, before it opens the SDK.
    if (!app.tryLock()) return ShowFatal(app, QObject::tr("Duvuzi Application already running"));

    int rc = SVA_InitAPI(&_sdkVersion);
    DebugLog("SVA_InitAPI[%d] line:[%s][%d]\n", rc, "main", __LINE__);
    // sizeof counts the terminator, so the version may have up to 31 characters; a longer one
    // fails the build instead of overrunning the copy below.
    static_assert(sizeof STRONGBOX_VERSION_TEXT <= sizeof _apVersion,
                  "the version text does not fit its buffer");
    std::memcpy(_apVersion, STRONGBOX_VERSION_TEXT, sizeof STRONGBOX_VERSION_TEXT);
    if (rc != 0) {
        DebugLog("SVA_InitAPI ERROR!! \n return code = %d\n", rc);
        return ShowFatal(app, errorText(rc));
    }

    // The backup copy is started with arguments, even if some are empty, so it does not enter this
    // branch and restart itself again.
    if (argc == 1) {
        switch (BackupAndRestart(argv[0], argv[1], app)) {
            case BackupOutcome::kRefused:
                return ShowFatal(app, QObject::tr("Duvuzi Application already running"));
            case BackupOutcome::kRestarted:
                // BackupAndRestart has already closed the SDK and released the lock, so nothing is
                // left to do here.
                return 0;
            case BackupOutcome::kContinue:
                break;
        }
    }

    std::int32_t hid = 0;
    SVA_isReady_HIDmode(&hid);
    // Overwrites the readiness value just read: from here on hid tells whether HID mode is in use.
    rc = SVA_isHID(&hid);
    if (rc != 0) DebugLog("SVA_isHID ERROR!! \n return code = 0x%02x\n", rc);

    DebugLog("_deviceCheckEnabled  %d\n", _deviceCheckEnabled ? 1 : 0);
    DebugLog("_UpdateDevice line:[%s][%d]\n", "main", __LINE__);
    int tokens = 0;
    int queryResult = 0;
    int r = _UpdateDevice(&tokens, &queryResult);
    DebugLog("_UpdateDevice[%d]\n", r);
    DebugLog("_deviceCheckEnabled  %d\n", _deviceCheckEnabled ? 1 : 0);
    if (hid != 0) {
        DebugLog("non - Administrator \n");
        // Each round sleeps before it asks, so HID mode waits at least 5 seconds and at most 100 *
        // 5 = 500.
        for (int i = 0; i < 100; ++i) {
            DebugLog(" Sleep 5 sec \n");
            platform::Get().sync().Sleep(5000);
            std::int32_t ready = 0;
            rc = SVA_isReady_HIDmode(&ready);
            if (rc != 0) DebugLog("SVA_isReady_HIDmode ERROR!! \n return code = 0x%02x\n", rc);
            if (ready != 0) {
                DebugLog("#%d : HID mode is ready! \n", i);
                break;
            }
            DebugLog("#%d : HID mode is not ready! \n", i);
        }
        // The first lookup ran before HID mode was awaited, so its result is replaced.
        r = _UpdateDevice(&tokens, &queryResult);
        DebugLog("_UpdateDevice[%d]\n", r);
        // Up to 50 more tries without a pause between them, ending at the first success; the last
        // result decides the switch below.
        for (int i = 0; r != 0 && i < 50; ++i) {
            r = _UpdateDevice(&tokens, &queryResult);
            DebugLog("_UpdateDevice[%d]\n", r);
        }
    }
    // Switched on only after the lookups are over, so the check does not run while they use the
    // SDK.
    _deviceCheckEnabled = true;
    DebugLog("_deviceCheckEnabled  %d\n", 1);

    switch (r) {
        case 0:
            RunDialogLoop();
            break;
        case 1:
            ShowMessage(QObject::tr("Device not found"));
            break;
        case 2:
            DebugLog("SVA_GetDeviceInfo ERROR!! \n return code = %d\n", queryResult);
            ShowMessage(errorText(queryResult));
            break;
        case 3:
            DebugLog("SVA_GetUnitSize ERROR!! \n return code = %d\n", queryResult);
            ShowMessage(errorText(queryResult));
            break;
        case 4:
            ShowMessage(QStringLiteral("Application not support mode 3\n"));
            break;
        // Catches result 5, the failed write-protect query.
        default:
            DebugLog("SVA_GetWriteProtect ERROR!! \n return code = %d\n", queryResult);
            ShowMessage(errorText(queryResult));
            break;
    }
    rc = SVA_CloseAPI();
    DebugLog("SVA_CloseAPI[%d] line:[%s][%d]\n", rc, "main", __LINE__);
    QCoreApplication::removeTranslator(&translator);
    // Still 0 unless a window asked for another exit code.
    return _exitCode;
}
