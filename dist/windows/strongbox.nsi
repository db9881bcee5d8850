; The Windows installer: the deploy folder into Program Files for every user of
; the machine, a Start-menu entry, an entry in Add/Remove Programs and an
; uninstaller that removes exactly what was installed. scripts/windows-program
; defines VERSION, OUTFILE, FILES (the install and uninstall lists it writes),
; SIZE_KB and ICON.
Unicode true
; A 64-bit installer: the program is 64-bit only, Program Files is the 64-bit one
; and the registry view the 64-bit one without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "${FILES}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Strongbox"

Name "Strongbox ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\Strongbox"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Strongbox"
VIAddVersionKey "FileDescription" "Strongbox installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Strongbox developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Strongbox"
    SetShellVarContext all
    !insertmacro InstallFiles
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Strongbox"
    CreateShortcut "$SMPROGRAMS\Strongbox\Strongbox.lnk" "$INSTDIR\strongbox.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Strongbox"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Strongbox developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\strongbox.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Strongbox\Strongbox.lnk"
    RMDir "$SMPROGRAMS\Strongbox"
    !insertmacro UninstallFiles
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
