# Windows 32-bit (x86) with mingw-w64 (posix threads), static runtime.
set(STRONGBOX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
