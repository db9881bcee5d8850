// Small operations on the drive's volumes and on the program's own file: closing
// file browsers that show a drive, NTFS conversion with the system's tools, and
// copying the program onto a drive or into a folder. Failures are logged, never shown.
#pragma once

#include <QString>

// Asks every top-level window whose title shows the drive ("X:\" or "(X:") to close.
void CloseDriveWindows(char letter);
// Reformats (or on Windows XP converts) the volume as NTFS with the system's tool
// and waits for the tool to end.
void FormatNTFS(char letter, const char* label);
// Size of the program's file in MiB, rounded down.
int GetAppSizeMB();
// Copies the program into `folder` under its own file name; false when it could not.
bool CopyAppToFolder(const QString& folder);
bool CopyFileBytes(const QString& source, const QString& destination);
// Waits up to about 20 s for the drive to be mounted, then copies the program onto it.
void _CopyAppFile(char letter);
// The program's own file: appFilePath + "/" + appFile.
QString AppExecutablePath();
