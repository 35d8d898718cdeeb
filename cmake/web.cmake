# The game as a page: vantu.js and vantu.wasm, which web/loader.js starts.
#   Asyncify: the frame cycle stays one loop; the limiter's sleep gives the
#     browser its turn (media/platform_web.cpp).
#   The page fetches the data files and the wasm itself, to show how far it
#     has got, and writes the files into the in-memory file system.
#   The runtime stays after main returns, so that an error line stays shown.
target_link_options(vantu PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=16384
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS
  -sEXIT_RUNTIME=0 -sMINIFY_HTML=0)
