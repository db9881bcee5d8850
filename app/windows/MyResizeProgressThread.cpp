/*
 * Resizes the public partition on a worker thread; publicMB must be set before start().
 */
#include "MyResizeProgressThread.h"

#include "app/AppState.h"
#include "transport/DebugLog.h"

void MyResizeProgressThread::run() {
    DebugLog("%s >> %d\n", "MyResizeProgressThread::run", __LINE__);
    // The SDK call takes sectors, 2048 to the MB: 512 MB becomes 1048576.
    const auto sectors = static_cast<std::uint32_t>(publicMB) * 2048u;
    DebugLog("Volume %c Public size: %d ", _targetDriveDefault, static_cast<int>(sectors));
    const int rc = SVA_ResizePublicPartition(_targetDriveDefault, sectors, "PUBLIC", "SECURE", 1);
    DebugLog("SVA_ResizePublicPartition[%d] line:[%s][%d]\n", rc, "MyResizeProgressThread::run",
             __LINE__);
    // Starts at 0, so it tells the outcome only after run() has finished.
    result = rc;
}
