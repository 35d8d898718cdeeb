# Hardening for every build, not only the package's: what Debian's
# dpkg-buildflags adds, given here because CMake ignores CPPFLAGS. A flag is
# added only where the environment's own flags (CXXFLAGS, LDFLAGS, or the
# build type's) say nothing of it, so a distribution's choice wins, and
# VANTU_HARDENING=OFF adds none at all.
option(VANTU_HARDENING "Add the hardening flags that CXXFLAGS and LDFLAGS do not set themselves" ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" vantu_build_type)
set(vantu_given_compile_flags " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${vantu_build_type}} ")
set(vantu_given_link_flags " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${vantu_build_type}} ")

# vantu_harden(COMPILE|DEFINE|LINK REGEX FLAG...): adds the flags unless the
# given compile (COMPILE, DEFINE) or link (LINK) flags match REGEX.
function(vantu_harden kind regex)
  if(kind STREQUAL "LINK")
    set(given "${vantu_given_link_flags}")
  else()
    set(given "${vantu_given_compile_flags}")
  endif()
  if(given MATCHES "${regex}")
    return()
  endif()
  if(kind STREQUAL "COMPILE")
    add_compile_options(${ARGN})
  elseif(kind STREQUAL "DEFINE")
    add_compile_definitions(${ARGN})
  else()
    add_link_options(${ARGN})
  endif()
endfunction()

if(VANTU_HARDENING)
  if(NOT vantu_given_compile_flags MATCHES "[ ,]-f(no-)?(pie|PIE)[ ,]" AND
     NOT vantu_given_link_flags MATCHES "[ ,]-(no-)?pie[ ,]")
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()

  vantu_harden(COMPILE "[ ,]-f(no-)?stack-protector" -fstack-protector-strong)
  vantu_harden(COMPILE "[ ,]-W(no-)?format[ =]" -Wformat)
  vantu_harden(COMPILE "format-security" -Werror=format-security)
  # Fortify needs the optimiser (and warns without it); a Debug build has none.
  # A level given in the flags wins, or the compiler warns of a redefinition.
  vantu_harden(DEFINE "_FORTIFY_SOURCE"
    "$<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>")
  if(MINGW)
    # MinGW: the stack protector's checks live in libssp, so the link needs
    # the flag too. Stack-clash protection breaks GCC 12's Windows back end
    # (an internal compiler error), and RELRO is ELF's.
    if(NOT vantu_given_compile_flags MATCHES "[ ,]-f(no-)?stack-protector")
      add_link_options(-fstack-protector-strong)
    endif()
  else()
    # Debian 13's default. Not -fcf-protection: Debian 12's own start files lack
    # its property, so the linker drops it from every program anyway.
    vantu_harden(COMPILE "[ ,]-f(no-)?stack-clash-protection" -fstack-clash-protection)
    vantu_harden(LINK "[ ,]-z[ ,]?(no)?relro" LINKER:-z,relro)
    vantu_harden(LINK "[ ,]-z[ ,]?(now|lazy)" LINKER:-z,now)
  endif()
endif()

# No absolute build paths in the objects (debug info, __FILE__), so builds
# in two folders give the same binary and Build ID. The build folder's own
# mapping comes last and so wins when it lies inside the source folder.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
if(NOT PROJECT_BINARY_DIR STREQUAL PROJECT_SOURCE_DIR)
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
