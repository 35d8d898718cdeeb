# The game as a page: vantu.js and vantu.wasm, which packaging/web/loader.js starts.
#   The page fetches the wasm and the data files itself, to show how far it
#   has got, and writes the files into the in-memory file system.
#   The runtime stays after main returns, so that an error line stays shown.
#
# Asyncify keeps the frame cycle one loop: the limiter's sleep, and a late
# frame's present, give the browser its turn (media/platform_web.cpp). Only
# the functions on the way from main to those sleeps are rewritten for it,
# everything else stays as it is, which keeps the wasm a third smaller
# (docs/performance.md). The names are those left after inlining, which
# each Emscripten's compiler does its own way, so each has its list:
# scripts/build-web fails when one is gone, and the page's tests when one
# is missing.
set(vantu_time_point "std::__2::chrono::time_point<std::__2::chrono::steady_clock, std::__2::chrono::duration<long long, std::__2::ratio<1ll, 1000000000ll> > >")
if(EMSCRIPTEN_VERSION VERSION_LESS 3.1.69)
  # 3.1.6 (Debian 12) inlines frame() and the limiter's wait() into game_loop().
  set(vantu_sleepers "main" "Game::Game()" "Game::game_loop()")
else()
  # 3.1.69 (Debian 13) inlines game_loop() into Game() and keeps the other
  # two; its demangler closes templates without spaces.
  set(vantu_sleepers "main" "Game::Game()" "Game::frame()" "FrameLimiter::wait()")
  string(REPLACE " >" ">" vantu_time_point "${vantu_time_point}")
endif()
list(APPEND vantu_sleepers "SteadyClock::sleep_until(${vantu_time_point})")
list(JOIN vantu_sleepers "\", \"" vantu_sleepers_json)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/asyncify-only.json "[\"${vantu_sleepers_json}\"]\n")

target_link_options(vantu PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_ONLY=@${CMAKE_CURRENT_BINARY_DIR}/asyncify-only.json -sASYNCIFY_STACK_SIZE=16384
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS
  -sEXIT_RUNTIME=0 --js-library ${PROJECT_SOURCE_DIR}/src/media/platform_web.js)
set_property(TARGET vantu APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_FILE}
  ${PROJECT_SOURCE_DIR}/src/media/platform_web.js)
