# Windows 64-bit (x64) with mingw-w64 (posix threads), static runtime.
set(STRONGBOX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
