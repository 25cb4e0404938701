# Cross-compiles the Windows build with MinGW-w64 (Debian's g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake
# The executables are linked statically, so they need no MinGW DLLs, and they
# run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARVEL_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model gives GoogleTest (and std::thread, should it ever be
# needed) a complete <mutex>; the win32 one in GCC 12 lacks it.
find_program(CMAKE_CXX_COMPILER NAMES ${QUARVEL_MINGW_PREFIX}-g++-posix ${QUARVEL_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QUARVEL_MINGW_PREFIX}-gcc-posix ${QUARVEL_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${QUARVEL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUARVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLLs beside the executables, and zlib (Debian's
# libz-mingw-w64-dev) linked in from its static library.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the Windows executables under Wine. The test list is read when
# ctest runs, not after each build, so a build never starts Wine.
find_program(QUARVEL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(QUARVEL_WINE NAMES wine64 wine)
if(QUARVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARVEL_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
