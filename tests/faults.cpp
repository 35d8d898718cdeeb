// Preloaded into the game by the hardening tests to make the C++ runtime
// fail where a real machine rarely does:
//   VANTU_FAIL_NEW=N             the Nth allocation through operator new after
//                                SDL starts throws std::bad_alloc (once)
//   VANTU_FAIL_RANDOM_DEVICE=1   std::random_device cannot be opened
#include <dlfcn.h>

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

} // namespace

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
    if (allocations_left > 0 && --allocations_left == 0)
        throw std::bad_alloc();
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
