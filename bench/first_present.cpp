// Preloaded into a program whose start-up is timed: after the first frame has
// been presented it writes CLOCK_MONOTONIC in nanoseconds (8 bytes) to the file
// descriptor named by VANTU_BENCH_PRESENT_FD and ends the process at once.
#include <SDL.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

extern "C" DECLSPEC int SDLCALL SDL_UpdateWindowSurface(SDL_Window* window)
{
    using Real = int (*)(SDL_Window*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
    const int result = real != nullptr ? real(window) : -1;
    const char* fd = std::getenv("VANTU_BENCH_PRESENT_FD");
    if (fd == nullptr)
        return result;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ns = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    const ssize_t written = write(std::atoi(fd), &ns, sizeof ns);
    _exit(written == sizeof ns && result == 0 ? 0 : 1);
}
