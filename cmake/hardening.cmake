# Hardening for every build, not only the package's: what Debian's
# dpkg-buildflags adds, given here because CMake ignores CPPFLAGS.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Debian 13's default. Not -fcf-protection: Debian 12's own start files lack
# its property, so the linker drops it from every program anyway.
add_compile_options(-fstack-clash-protection)
# Fortify needs the optimiser (and warns without it); a Debug build has none.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# No absolute build paths in the objects (debug info, __FILE__), so builds
# in two folders give the same binary and Build ID. The build folder's own
# mapping comes last and so wins when it lies inside the source folder.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
if(NOT PROJECT_BINARY_DIR STREQUAL PROJECT_SOURCE_DIR)
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
