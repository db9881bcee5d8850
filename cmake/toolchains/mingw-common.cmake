# Shared part of the mingw-w64 cross toolchains. Set STRONGBOX_MINGW_TRIPLE before
# including. Dependencies live in one prefix per target (scripts/windows builds
# them there); STRONGBOX_WINDOWS_DEPS names it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

# The posix thread model: std::thread, std::mutex and friends need it with GCC 12.
set(CMAKE_C_COMPILER ${STRONGBOX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STRONGBOX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STRONGBOX_MINGW_TRIPLE}-windres)

if(NOT STRONGBOX_WINDOWS_DEPS)
    set(STRONGBOX_WINDOWS_DEPS "$ENV{STRONGBOX_WINDOWS_DEPS}")
endif()
if(NOT STRONGBOX_WINDOWS_DEPS)
    get_filename_component(_source_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
    set(STRONGBOX_WINDOWS_DEPS "${_source_root}/build-windows/deps/${STRONGBOX_MINGW_TRIPLE}")
endif()
# Try-compile projects run this file again without our cache: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STRONGBOX_WINDOWS_DEPS)

# Qt for the target, where scripts/windows built it, is one more root.
set(CMAKE_FIND_ROOT_PATH /usr/${STRONGBOX_MINGW_TRIPLE} ${STRONGBOX_WINDOWS_DEPS}
    ${STRONGBOX_WINDOWS_DEPS}/qt)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${STRONGBOX_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One self-contained .exe per program: no libstdc++/libgcc/winpthread DLLs to ship.
# Not where Qt's DLLs join in: they use the shared C++ runtime, and a program with a
# second, static copy of it would hand objects across the DLL boundary that the other
# copy frees. STRONGBOX_STATIC_RUNTIME=OFF then links the runtime DLLs.
if(NOT DEFINED STRONGBOX_STATIC_RUNTIME)
    set(STRONGBOX_STATIC_RUNTIME "$ENV{STRONGBOX_STATIC_RUNTIME}")
endif()
if(NOT STRONGBOX_STATIC_RUNTIME STREQUAL "OFF")
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STRONGBOX_STATIC_RUNTIME)

# Test programs run through wine: 64-bit ones straight through its 64-bit loader
# (the `wine` launcher prefers the 32-bit one, which some kernels cannot run).
if(STRONGBOX_MINGW_TRIPLE MATCHES "^x86_64" AND EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
else()
    find_program(STRONGBOX_WINE wine)
    if(STRONGBOX_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${STRONGBOX_WINE})
    endif()
endif()
# Tests are listed when CTest runs, not while building: the build never needs wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
