# Building for the browser with Debian's Emscripten:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake ...
# scripts/build-web uses it for the libraries and the game alike.
set(VANTU_EMSCRIPTEN /usr/share/emscripten CACHE PATH "Where Emscripten is")
# Node 18 and later have fetch, which Emscripten 3.1.6's output mistakes for
# a browser's: then configure-time checks run by node give nonsense.
find_program(VANTU_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTU_NODE} --no-experimental-fetch)
include(${VANTU_EMSCRIPTEN}/cmake/Modules/Platform/Emscripten.cmake)

# Headers, libraries and packages from Emscripten's system root and where the
# libraries were built (VANTU_WEB_PREFIX); programs from the host.
set(VANTU_WEB_PREFIX "" CACHE PATH "Where the browser builds of the libraries are")
list(PREPEND CMAKE_FIND_ROOT_PATH ${VANTU_WEB_PREFIX})
