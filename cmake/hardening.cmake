# Hardening for every build, not only the package's: what Debian's
# dpkg-buildflags adds, given here because CMake ignores CPPFLAGS.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Fortify needs the optimiser (and warns without it); a Debug build has none.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
if(MINGW)
  # MinGW: the stack protector's checks live in libssp, so the link needs
  # the flag too. Stack-clash protection breaks GCC 12's Windows back end
  # (an internal compiler error), and RELRO is ELF's.
  add_link_options(-fstack-protector-strong)
else()
  # Debian 13's default. Not -fcf-protection: Debian 12's own start files lack
  # its property, so the linker drops it from every program anyway.
  add_compile_options(-fstack-clash-protection)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# No absolute build paths in the objects (debug info, __FILE__), so builds
# in two folders give the same binary and Build ID. The build folder's own
# mapping comes last and so wins when it lies inside the source folder.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
if(NOT PROJECT_BINARY_DIR STREQUAL PROJECT_SOURCE_DIR)
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
