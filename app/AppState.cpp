/*
 * Holds the state that start-up, the windows and the reset worker share, and fills it from the
 * SDK. _UpdateDevice lists the drives, picks one, derives its letters, then queries its record,
 * unit size and write protection in that order, and stops at the first step that fails. What
 * earlier steps wrote stays in place after a failure, so the return code must be tested before the
 * state is used. ResetAppState empties the serial too, so it has to run before start-up stores
 * one.
 */
#include "app/AppState.h"

#include <cstring>

#include "transport/DebugLog.h"

// In the three target letters 0 stands for no letter; the selection in _UpdateDevice relies on
// that to fall back from one to another.
char _targetDriveDefault = 0;
char _targetDrivePub = 0;
char _targetDriveSec = 0;
int _deviceMode = 0;
int _havePassword = 0;
int _logon = 0;
std::uint32_t _unitSize = 0;
std::uint8_t _writeProtect = 0;
SVA_DeviceInfo _deviceInfo = {};
TokenListInfo _tokens[kTokenCapacity] = {};
// Set to 1 by a device reset and put back to 0 once the dialog loop has refreshed the state.
std::atomic<int> _deviceChanged{0};

char serial[kSerialCapacity] = {};
char appFilePath[4096] = {};
char appFile[256] = {};
char _appDrive = 0;
int _iApSize = 0;
char _apVersion[32] = {};
std::int32_t _sdkVersion = 0;
std::atomic<bool> _deviceCheckEnabled{false};
int _exitCode = 0;
std::atomic<bool> _sdkBusyOnWorker{false};
std::atomic<bool> _deviceResetFailed{false};

namespace {
// Counted in 512-byte sectors: 30720 * 512 = 15728640 bytes.
constexpr std::uint32_t kMinUnitSectors = 30720;  // 15 MiB
}

void ResetAppState() {
    _targetDriveDefault = _targetDrivePub = _targetDriveSec = 0;
    _deviceMode = _havePassword = _logon = 0;
    _unitSize = 0;
    _writeProtect = 0;
    _deviceInfo = {};
    std::memset(_tokens, 0, sizeof _tokens);
    _deviceChanged = 0;
    // Ending each string at its first byte is enough, as they are read as C strings; older bytes
    // stay behind the terminator.
    serial[0] = appFilePath[0] = appFile[0] = _apVersion[0] = 0;
    _appDrive = 0;
    _iApSize = 0;
    _sdkVersion = 0;
    _deviceCheckEnabled = false;
    _exitCode = 0;
    _sdkBusyOnWorker = false;
    _deviceResetFailed = false;
}

// Assigning a fresh record before a query keeps fields of an earlier drive from surviving when the
// query fails.
SVA_DeviceInfo EmptyDeviceInfo() {
    SVA_DeviceInfo info{};
    info.size = sizeof(SVA_DeviceInfo);
    return info;
}

std::uint32_t RaiseUnitSize(std::uint32_t unit) {
    // Returning 0 here also keeps the division below from dividing by zero.
    if (unit == 0 || unit >= kMinUnitSectors) return unit;
    // The division rounds down, and one more unit is added if something is left over: 8192 gives 3
    // * 8192 = 24576, then 32768. 10240 divides evenly and gives exactly 30720.
    std::uint32_t raised = unit * (kMinUnitSectors / unit);
    if (kMinUnitSectors % unit != 0) raised += unit;
    return raised;
}

int _ListTokens(TokenListInfo table[kTokenCapacity], std::uint32_t* count) {
    *count = kTokenCapacity;
    for (int i = 0; i < kTokenCapacity; ++i) {
        std::memset(&table[i], 0, sizeof(TokenListInfo));
        table[i].size = sizeof(TokenListInfo);
    }
    DebugLog("SVA_ListTokens\n");
    const std::int32_t vendors[1] = {0};
    const std::int32_t products[1] = {0};
    const int rc = SVA_ListTokens(table, count, vendors, products, 0);
    DebugLog("SVA_ListTokens[%d], pdwTokenListInfoSize=%d\n", rc, static_cast<int>(*count));
    return rc;
}

int _UpdateDevice(int* tokenCount, int* queryResult) {
    int unusedResult = 0;
    // A caller that passes no queryResult gets a local one, so the failure paths can write through
    // the pointer without testing it.
    if (queryResult == nullptr) queryResult = &unusedResult;
    std::uint32_t n = 0;
    int rc = _ListTokens(_tokens, &n);
    if (rc != 0 || n == 0) {
        *tokenCount = 0;
        DebugLog("device not found\n");
        return 1;
    }
    // The count comes from the SDK; the clamp keeps the search below inside the table of 16.
    if (n > static_cast<std::uint32_t>(kTokenCapacity)) n = kTokenCapacity;
    *tokenCount = static_cast<int>(n);
    std::uint32_t chosen = 0;

    if (serial[0] != 0) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Borrowed as the letter under test during the search; the real public letter is
            // assigned after the choice.
            _targetDrivePub = _tokens[i].letters[0];
            DebugLog("Compare serial with _targetDriv[%c]\n", _targetDrivePub);
            _deviceInfo = EmptyDeviceInfo();
            rc = SVA_GetDeviceInfo(_targetDrivePub, &_deviceInfo);
            DebugLog("SVA_GetDeviceInfo[%d] line:[%s][%d]\n", rc, "_UpdateDevice", __LINE__);
            // The terminator is forced, so that strcmp and the log stop inside the field whatever
            // the drive returned.
            _deviceInfo.serial[kSerialCapacity - 1] = 0;
            DebugLog("check token[%d], serial[%s]\n", static_cast<int>(i), _deviceInfo.serial);
            if (std::strcmp(serial, _deviceInfo.serial) == 0) {
                chosen = i;
                DebugLog("found token[%d]\n", static_cast<int>(i));
                break;
            }
        }
    } else {
        // The drive the program runs from; a program outside every drive has no letter and
        // learns no serial, so the first listed drive stays chosen.
        _targetDrivePub = _appDrive;
        if (_targetDrivePub != 0) {
            _deviceInfo = EmptyDeviceInfo();
            SVA_GetDeviceInfo(_targetDrivePub, &_deviceInfo);
            _deviceInfo.serial[kSerialCapacity - 1] = 0;
            // Keeping this serial makes a later call search the list for the same drive instead of
            // coming through here again.
            std::memcpy(serial, _deviceInfo.serial, kSerialCapacity);
            DebugLog("serial[%s]\n", serial);
        }
    }

    const TokenListInfo& token = _tokens[chosen];
    _targetDriveSec = token.secureLetter;
    _targetDrivePub = token.publicLetter != 0 ? token.publicLetter : token.extraLetter;
    // The secure letter wins when there is one; a drive without it is addressed through its public
    // letter in the queries that follow.
    _targetDriveDefault = _targetDriveSec != 0 ? _targetDriveSec : _targetDrivePub;
    DebugLog("_targetDriveSec[%c]\n", _targetDriveSec);
    DebugLog("_targetDrivePub[%c]\n", _targetDrivePub);
    DebugLog("_targetDriveDefault[%c]\n", _targetDriveDefault);

    // The search may have left another drive's record here, so the chosen drive is queried afresh.
    _deviceInfo = EmptyDeviceInfo();
    rc = SVA_GetDeviceInfo(_targetDriveDefault, &_deviceInfo);
    DebugLog("SVA_GetDeviceInfo[%d] line:[%s][%d]\n", rc, "_UpdateDevice", __LINE__);
    if (rc != 0) {
        *queryResult = rc;
        return 2;
    }
    _deviceMode = _deviceInfo.mode;
    _havePassword = _deviceInfo.havePassword;
    _logon = _deviceInfo.logon;
    DebugLog("_deviceMode[%d],_havePassword[%d],_logon[%d] \n", _deviceMode, _havePassword, _logon);

    _unitSize = 0;
    rc = SVA_GetUnitSize(_targetDriveDefault, &_unitSize);
    DebugLog("SVA_GetUnitSize[%d] line:[%s][%d]\n", rc, "_UpdateDevice", __LINE__);
    DebugLog("Uunisize=[%d]\n", static_cast<int>(_unitSize));
    if (rc != 0) {
        *queryResult = rc;
        return 3;
    }
    // Mode 3 ends before the write-protect query and leaves *queryResult untouched, since no SDK
    // call failed.
    if (_deviceMode == 3) return 4;
    rc = SVA_GetWriteProtect(_targetDriveDefault, &_writeProtect);
    DebugLog("SVA_GetWriteProtect[%d] line:[%s][%d][%u]\n", rc, "_UpdateDevice", __LINE__,
             static_cast<unsigned>(_writeProtect));
    if (rc != 0) {
        *queryResult = rc;
        return 5;
    }
    // A unit of 0 cannot be raised into a usable size: the drive's answer is unusable.
    if (_unitSize == 0) {
        *queryResult = SVA_ERR_DRIVE_INFO;
        return 3;
    }
    _unitSize = RaiseUnitSize(_unitSize);
    return 0;
}
