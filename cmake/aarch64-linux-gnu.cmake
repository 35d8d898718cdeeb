# Cross-building for 64-bit ARM Linux (a Raspberry Pi, arm64 laptops) with
# Debian's cross compiler, against the arm64 libraries that multiarch puts
# beside the machine's own (libsdl2-dev:arm64 and the rest):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
# scripts/build-arm64 uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANTU_AARCH64 aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VANTU_AARCH64}-gcc)
set(CMAKE_CXX_COMPILER ${VANTU_AARCH64}-g++)
# Libraries and CMake packages from /usr/lib/aarch64-linux-gnu, never the
# machine's own x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTU_AARCH64})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# What dpkg-shlibdeps and the package are told the binaries are for.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)

# Runs the tests' programs on the build machine: qemu-user, called by name,
# since a chroot may have no binfmt_misc to start arm64 programs by
# themselves. Its -L is where the arm64 loader and libraries lie: in the
# multiarch root, that is /.
find_program(VANTU_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(VANTU_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTU_QEMU} -L /)
endif()
