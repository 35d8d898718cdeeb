# Installs the game like a desktop program and packages it as a .deb:
#   cmake --install build --prefix P      cd build && cpack
#
# P/bin/vantu           launcher: changes into P/share/vantu, starts the game
#                       (in the package: /usr/games/vantu)
# P/libexec/vantu/vantu the game, which reads assets/ from its working folder
# P/share/vantu/assets  the six data files and the font's licence
# P/share/applications, P/share/metainfo, P/share/icons/hicolor
#                       menu entry, AppStream data and icons
# P/share/man/man6/vantu.6, P/share/doc/vantu  manual page, changelog, copyright

include(GNUInstallDirs)

set(VANTU_ID org.example.vantu)
set(VANTU_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vantu)
set(VANTU_GAME_DIR ${CMAKE_INSTALL_LIBEXECDIR}/vantu)
# Installation folders: 755 whatever the umask, as a package needs them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vantu RUNTIME DESTINATION ${VANTU_GAME_DIR})

install(FILES
    assets/font.TTF
    assets/background.jpg
    assets/red.png
    assets/blue.png
    assets/ball.png
    assets/zorvi.png
    assets/font-LICENSE
  DESTINATION ${VANTU_DATA_DIR}/assets)

# The launcher reaches the data and the game by paths relative to its own
# folder, so an installation keeps working after its prefix is moved.
file(RELATIVE_PATH VANTU_BIN_TO_PREFIX ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH VANTU_PREFIX_TO_DATA ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_DATADIR}/vantu)
file(RELATIVE_PATH VANTU_PREFIX_TO_GAME ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vantu/vantu)
configure_file(packaging/vantu.sh.in packaging/vantu @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/vantu DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES packaging/${VANTU_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${VANTU_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES assets/icons/vantu-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME vantu.png)
endforeach()

configure_file(packaging/vantu.6.in packaging/vantu.6 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/vantu.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES CHANGELOG DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog)

# The copyright file carries the font's licence stanza from its Debian copyright.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS assets/font-LICENSE)
file(READ assets/font-LICENSE font_copyright)
string(REGEX MATCH "\nFiles: \\*\n(.*)\n\nFiles: " font_stanzas "${font_copyright}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "assets/font-LICENSE: no 'Files: *' stanza followed by another stanza")
endif()
string(REGEX REPLACE "\n \\.$" "" VANTU_FONT_LICENSE "${CMAKE_MATCH_1}")
configure_file(packaging/copyright.in packaging/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package. What differs from a plain installation is done to CPack's
# staging copy by packaging/deb-stage.cmake: the launcher moves to games/,
# the game is stripped, the manual page and changelog are compressed, and
# lintian learns why the font is the game's own copy.
set(VANTU_MAINTAINER "Vantu developers <vantu@example.org>"
  CACHE STRING "Maintainer named in the .deb")
find_program(VANTU_GZIP gzip)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantu)
set(CPACK_PACKAGE_VENDOR "Vantu developers")
set(CPACK_PACKAGE_CONTACT "${VANTU_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player paddle-and-ball game")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/description.txt)
# Read here: CPack's own reading of the file escapes quotes for XML.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/description.txt)
file(READ ${CPACK_PACKAGE_DESCRIPTION_FILE} CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTU_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the libraries', found by dpkg-shlibdeps (from
# dpkg-dev). No font package: the font is shipped, so that no release's
# font files can move or change under the game.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
configure_file(packaging/deb-stage.cmake.in packaging/deb-stage.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/packaging/deb-stage.cmake)
configure_file(packaging/cpack-options.cmake.in packaging/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/cpack-options.cmake)
include(CPack)
