# Cross-building for 64-bit Windows with Debian's MinGW-w64, the variant
# with POSIX threads (std::thread and friends need it):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# scripts/build-windows uses it for the libraries and the game alike.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTU_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTU_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTU_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTU_MINGW}-windres)
set(CMAKE_AR ${VANTU_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANTU_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries from the cross prefixes only (MinGW's own, and where
# the libraries were built: VANTU_WINDOWS_PREFIX); programs from the host.
set(VANTU_WINDOWS_PREFIX "" CACHE PATH "Where the Windows builds of the libraries are")
set(CMAKE_FIND_ROOT_PATH ${VANTU_WINDOWS_PREFIX} /usr/${VANTU_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs the tests' programs on the build machine.
find_program(VANTU_WINE NAMES wine64 wine)
if(VANTU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTU_WINE})
endif()
