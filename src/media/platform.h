// What differs between the systems the game is built for, behind a few
// small functions. Each system's build takes the files that define them:
//   Linux:    platform_posix.cpp, file_posix.cpp, window_sdl.cpp
//   Windows:  platform_windows.cpp, window_sdl.cpp
//   browser:  platform_web.cpp, file_posix.cpp
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// Why a file cannot be read, without its name: "it is a named pipe".
struct FileFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file opened to be read whole and as it is, byte for byte: a regular
// file (or a link to one), opened without waiting on a pipe or a device and
// kept from child processes. Throws FileFault.
class InputFile {
  public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::int64_t size() const { return size_; }
    // Up to `n` bytes into `into`; 0 at the end of the file. Throws FileFault.
    std::size_t read(unsigned char* into, std::size_t n);

  private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// Returns once the monotonic clock (std::chrono::steady_clock) has reached
// `deadline`, neither cut short nor stretched to the system's next tick.
void sleep_until(std::chrono::steady_clock::time_point deadline);

// Whether an X server listens on this machine at `display` (":0",
// "unix:0.1"): then it refused us rather than being absent. A display on
// another host is not probed.
bool x_server_listens(const std::string& display);

// Says "vantu: <why>" on one line where the player can read it, before the
// game ends with status 1. Allocates nothing: `why` may be "out of memory".
void report_fatal(const char* why);

// The flags the game's window is opened with.
Uint32 window_flags();

// Gives the window as many pixels as the screen shows it with, where SDL
// does not: in the browser the canvas's size times the screen's pixels to
// a CSS pixel. Called before each frame.
void fit_window_to_screen(SDL_Window* window);

// Makes `parts` of the window's surface visible, or all of it when `whole`.
// False when the window system refused: the surface is lost.
bool show_window(SDL_Window* window, SDL_Surface* surface, const SDL_Rect* parts, int count, bool whole);
