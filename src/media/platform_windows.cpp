#include "media/platform.h"

#include <SDL.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// Windows 10 1803 on; older headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// The game's paths are UTF-8; Windows takes its own wide characters.
std::wstring wide(const std::string& path)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0)
        throw FileFault("the name is not valid UTF-8");
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, w.data(), n);
    w.pop_back(); // the terminator
    return w;
}

// What a path that is not a regular file is instead: NUL and CON are
// devices in every folder.
const char* kind_of(unsigned short mode)
{
    if ((mode & _S_IFMT) == _S_IFDIR)
        return "it is a directory";
    if ((mode & _S_IFMT) == _S_IFIFO)
        return "it is a named pipe";
    if ((mode & _S_IFMT) == _S_IFCHR)
        return "it is a device";
    return "it is not a regular file";
}

// A waitable timer for the frame limiter, made on first use and kept.
class FrameTimer {
  public:
    FrameTimer()
    {
        timer_ =
            CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (timer_ != nullptr)
            return;
        // Refused before Windows 10 1803: there timers keep to the system's
        // tick, 15.6 ms unless asked for 1 ms for as long as the game runs.
        fine_ticks_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        early_ = std::chrono::milliseconds(2);
    }
    ~FrameTimer()
    {
        if (timer_ != nullptr)
            CloseHandle(timer_);
        if (fine_ticks_)
            timeEndPeriod(1);
    }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    // How much earlier than the deadline the timer is set: it fires up to
    // a millisecond late (a tick with timeBeginPeriod), and Wine's timers
    // keep to whole milliseconds. The rest is yielded away.
    std::chrono::nanoseconds early() const { return early_; }

    // Waits about `ns` nanoseconds, never less than a 100 ns tick would give.
    void wait(long long ns)
    {
        LARGE_INTEGER due{};
        due.QuadPart = -((ns + 99) / 100); // negative: relative, in 100 ns
        if (timer_ != nullptr && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != 0 &&
            WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0)
            return;
        Sleep(static_cast<DWORD>((ns + 999'999) / 1'000'000));
    }

  private:
    HANDLE timer_ = nullptr;
    bool fine_ticks_ = false;
    std::chrono::nanoseconds early_ = std::chrono::milliseconds(1);
};

} // namespace

InputFile::InputFile(const std::string& path)
{
    const std::wstring name = wide(path);
    // Binary: text mode would turn the bytes CR LF into LF and stop at ^Z.
    fd_ = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) {
        const int why = errno;
        struct _stat64 info = {};
        if (_wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG)
            throw FileFault(kind_of(info.st_mode)); // a folder cannot be opened as a file
        throw FileFault(std::strerror(why));
    }
    struct _stat64 info = {};
    if (_fstat64(fd_, &info) != 0) {
        const int why = errno;
        _close(fd_);
        throw FileFault(std::strerror(why));
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd_);
        throw FileFault(kind_of(info.st_mode));
    }
    size_ = info.st_size;
}

InputFile::~InputFile()
{
    _close(fd_);
}

std::size_t InputFile::read(unsigned char* into, std::size_t n)
{
    const int got = _read(fd_, into, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
    if (got < 0)
        throw FileFault(std::strerror(errno));
    return static_cast<std::size_t>(got);
}

void sleep_until(std::chrono::steady_clock::time_point deadline)
{
    // steady_clock is the performance counter. A wait is measured anew
    // from it each time, so the deadline stays absolute. A late wake-up
    // shows: every one delays the frame 60 on, under the one-second rule.
    static FrameTimer timer;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        if (left > timer.early())
            timer.wait(std::chrono::duration_cast<std::chrono::nanoseconds>(left - timer.early()).count());
        else
            SwitchToThread();
    }
}

bool x_server_listens(const std::string&)
{
    return false; // no X display on Windows
}

void report_fatal(const char* why)
{
    // Started from Explorer, a windowed program has no standard error: the
    // player reads the reason in a message box instead.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "vantu: %s\n", why);
        std::fflush(stderr);
        return;
    }
    char line[512];
    std::snprintf(line, sizeof line, "vantu: %s", why);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Vantu", line, nullptr);
}
