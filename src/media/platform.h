// What differs between the systems the game is built for, behind a few
// small functions. platform_posix.cpp and platform_windows.cpp each define
// all of them, and the build takes the one for its system.
#pragma once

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
