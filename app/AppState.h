// The program's app-wide state: the chosen drive and its letters, what the drive
// last reported, and the start-up values every window reads. One GUI thread
// writes them; the reset and resize workers write only the two flags, which are
// atomic for that reason.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/sva.h"

// Capacity of `serial`: the drive's serial field of SVA_DeviceInfo with its terminator.
inline constexpr std::size_t kSerialCapacity = sizeof(SVA_DeviceInfo::serial);
inline constexpr int kTokenCapacity = 16;

extern char _targetDriveDefault;
extern char _targetDrivePub;
extern char _targetDriveSec;
extern int _deviceMode;
extern int _havePassword;
extern int _logon;
extern std::uint32_t _unitSize;
extern std::uint8_t _writeProtect;
extern SVA_DeviceInfo _deviceInfo;
extern TokenListInfo _tokens[kTokenCapacity];
extern std::atomic<int> _deviceChanged;

// Start-up values.
extern char serial[kSerialCapacity];
extern char appFilePath[4096];
extern char appFile[256];
// The drive letter whose volume holds the program, 0 when it runs from no drive.
extern char _appDrive;
extern int _iApSize;
extern char _apVersion[32];
extern std::int32_t _sdkVersion;
extern std::atomic<bool> _deviceCheckEnabled;
// The program's exit code when a window ends it early (a failed resize: 1).
extern int _exitCode;
// Set while a reset or resize worker uses the SDK: the SDK serves one thread at a
// time, so the removal watch lists no drives meanwhile.
extern std::atomic<bool> _sdkBusyOnWorker;
// Set when a device reset failed: whatever window started it, the dialog loop ends
// instead of running the reset again.
extern std::atomic<bool> _deviceResetFailed;

// Back to the values before start-up (a process runs start-up once; tests run it often).
void ResetAppState();

// A zeroed device record with its size set, ready for SVA_GetDeviceInfo.
SVA_DeviceInfo EmptyDeviceInfo();

// Lists the drives into `table` (16 elements, every drive the SDK recognises).
int _ListTokens(TokenListInfo table[kTokenCapacity], std::uint32_t* count);

// Picks the drive and fills the state: 0 success, 1 no drive, 2 SVA_GetDeviceInfo
// failed, 3 SVA_GetUnitSize failed, 4 mode 3, 5 SVA_GetWriteProtect failed. For 2,
// 3 and 5 *queryResult receives the failed query's SDK result.
int _UpdateDevice(int* tokenCount, int* queryResult = nullptr);

// The partition-size unit raised to at least 15 MiB (30720 sectors) in whole units.
std::uint32_t RaiseUnitSize(std::uint32_t unit);
