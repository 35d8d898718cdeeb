#include "media/platform.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// What a path that is not a regular file is instead.
const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a directory";
    if (S_ISFIFO(mode))
        return "it is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    if (S_ISSOCK(mode))
        return "it is a socket";
    return "it is not a regular file";
}

} // namespace

InputFile::InputFile(const std::string& path)
{
    // Without blocking: opening a named pipe would wait for a writer.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int why = errno;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            throw FileFault(kind_of(info.st_mode)); // a socket cannot be opened at all
        throw FileFault(std::strerror(why));
    }
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
        const int why = errno;
        close(fd_);
        throw FileFault(std::strerror(why));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd_);
        throw FileFault(kind_of(info.st_mode));
    }
    size_ = info.st_size;
    if (fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int why = errno;
        close(fd_);
        throw FileFault(std::strerror(why));
    }
}

InputFile::~InputFile()
{
    close(fd_);
}

std::size_t InputFile::read(unsigned char* into, std::size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd_, into, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw FileFault(std::strerror(errno));
    }
}

void sleep_until(std::chrono::steady_clock::time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC with nanosecond ticks in libstdc++.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

bool x_server_listens(const std::string& display)
{
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return false;
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    // Xlib tries the abstract socket first, then the file.
    for (const std::size_t at : {std::size_t{1}, std::size_t{0}}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + at, path.c_str(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
        const bool listens =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 || errno == EAGAIN;
        close(fd);
        if (listens)
            return true;
    }
    return false;
}

void report_fatal(const char* why)
{
    std::fprintf(stderr, "vantu: %s\n", why);
}
