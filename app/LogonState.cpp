/*
 * Asks the drive for its current logon state and logs in or out only if that differs from the
 * wanted one; a drive already there yields 0.
 */
#include "app/LogonState.h"

#include <cstring>

#include "app/AppState.h"
#include "transport/DebugLog.h"

int _FixUSBStatus(const char* password, bool wantLogon) {
    DebugLog("_FixUSBStatus(%d) line:[%s][%d]\n", wantLogon ? 1 : 0, "_FixUSBStatus", __LINE__);
    // A local record leaves the shared _deviceInfo and _logon as they were, so callers refresh
    // those themselves.
    SVA_DeviceInfo record = EmptyDeviceInfo();
    const int rc = SVA_GetDeviceInfo(_targetDriveDefault, &record);
    DebugLog("SVA_GetDeviceInfo(main)[%d] line:[%s][%d] %d\n", rc, "_FixUSBStatus", __LINE__,
             record.logon);
    if (rc != 0) return rc;
    const auto length = static_cast<std::int32_t>(std::strlen(password));
    if (wantLogon && record.logon == 0) {
        DebugLog("Logout-->Login line:[%s][%d]\n", "_FixUSBStatus", __LINE__);
        return SVA_Login(_targetDriveDefault, password, length);
    }
    if (!wantLogon && record.logon == 1) {
        DebugLog("Login-->Logout line:[%s][%d]\n", "_FixUSBStatus", __LINE__);
        return SVA_Logout(_targetDriveDefault, password, length, 0);
    }
    return 0;
}
