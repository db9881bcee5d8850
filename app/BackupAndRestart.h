// Started from a drive without arguments, the program keeps a copy of itself in the
// user's data location and runs that copy instead.
#pragma once

class piSingleApplication;

enum class BackupOutcome { kContinue, kRefused, kRestarted };

// kRestarted: the copy has been started and this process must end with 0 at once.
BackupOutcome BackupAndRestart(const char* argv0, const char* argv1, piSingleApplication& app);
