// Preloaded into the game by the hardening tests to make the C++ runtime
// fail where a real machine rarely does:
//   VANTU_FAIL_NEW=N             the Nth allocation through operator new after
//                                SDL starts throws std::bad_alloc (once)
//   VANTU_FAIL_RANDOM_DEVICE=1   std::random_device cannot be opened
//   VANTU_WINDOW_SIZE=WxH        the window opens at this size, as a window
//                                manager may give it
//   VANTU_FAIL_SURFACE=WxH       every surface of this size that the game
//                                makes itself fails for want of memory
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>

#include <cstdlib>
#include <new>
#include <random>
#include <stdexcept>
#include <string>

namespace {

long allocations_left = -1; // armed by SDL_Init: before main nothing may fail

void arm()
{
    const char* n = std::getenv("VANTU_FAIL_NEW");
    if (n != nullptr && allocations_left < 0)
        allocations_left = std::atol(n);
}

// The size in `name` ("WxH"), if it is set.
bool size_in(const char* name, int& w, int& h)
{
    const char* size = std::getenv(name);
    return size != nullptr && std::sscanf(size, "%dx%d", &w, &h) == 2;
}

} // namespace

extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    size_in("VANTU_WINDOW_SIZE", w, h);
    using Create = SDL_Window* (*)(const char*, int, int, int, int, Uint32);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "SDL_CreateWindow"));
    return real(title, x, y, w, h, flags);
}

extern "C" SDL_Surface* SDL_CreateRGBSurfaceWithFormat(Uint32 flags, int w, int h, int depth, Uint32 format)
{
    int fail_w = 0, fail_h = 0;
    if (size_in("VANTU_FAIL_SURFACE", fail_w, fail_h) && w == fail_w && h == fail_h) {
        SDL_OutOfMemory();
        return nullptr;
    }
    using Create = SDL_Surface* (*)(Uint32, int, int, int, Uint32);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "SDL_CreateRGBSurfaceWithFormat"));
    return real(flags, w, h, depth, format);
}

// Start-up's first call into SDL, whichever of the two it makes.
extern "C" int SDL_Init(unsigned flags)
{
    arm();
    using Init = int (*)(unsigned);
    static const auto real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "SDL_Init"));
    return real(flags);
}

extern "C" int SDL_InitSubSystem(unsigned flags)
{
    arm();
    using Init = int (*)(unsigned);
    static const auto real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "SDL_InitSubSystem"));
    return real(flags);
}

void* operator new(std::size_t size)
{
    if (allocations_left > 0) {
        --allocations_left;
        if (allocations_left == 0)
            throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

// libstdc++ opens the device out of line, so the game's call lands here.
void std::random_device::_M_init(const std::string& token) // NOLINT(cert-dcl58-cpp)
{
    if (std::getenv("VANTU_FAIL_RANDOM_DEVICE") != nullptr)
        throw std::runtime_error("random_device::random_device(const std::string&): device not available");
    using Init = void (*)(std::random_device*, const std::string&);
    static const auto real = reinterpret_cast<Init>(dlsym(
        RTLD_NEXT, "_ZNSt13random_device7_M_initERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
    real(this, token);
}
