# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# needed for std::thread). Used for Qt itself, argon2, GoogleTest and Zelkora.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZK_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Look for programs on the build machine, for libraries and headers only in the
# MinGW sysroot and in the prefixes handed in (Qt, argon2, GoogleTest).
# ZK_MINGW_PREFIXES (a cache variable or the environment; ';'-separated) names them.
if(NOT ZK_MINGW_PREFIXES AND DEFINED ENV{ZK_MINGW_PREFIXES})
  set(ZK_MINGW_PREFIXES "$ENV{ZK_MINGW_PREFIXES}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${ZK_MINGW_TRIPLE} ${ZK_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run under Wine when a build step or a test needs to execute one.
find_program(ZK_WINE NAMES wine wine64 PATHS /usr/bin /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZK_WINE})
endif()
