// Reading a data file on POSIX systems: Linux, and the browser's in-memory
// file system, where the page put the files it fetched.
#include "media/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
        struct stat info = {};
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            throw FileFault(kind_of(info.st_mode)); // a socket cannot be opened at all
        throw FileFault(std::strerror(why));
    }
    struct stat info = {};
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
