#include "harness.h"
#include "virtual_pad.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

SDL_Event key_event(SDL_Keycode key, Uint32 type, bool repeat)
{
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    return event;
}

void push_key(SDL_Keycode key, bool repeat, Uint32 type)
{
    SDL_Event event = key_event(key, type, repeat);
    SDL_PushEvent(&event);
}

Action keys(const std::vector<SDL_Keycode>& pressed, const std::set<SDL_Scancode>& held)
{
    return [=](Game&, Harness& h) {
        for (SDL_Keycode key : pressed)
            push_key(key);
        h.held = held;
    };
}

Action leave(int side)
{
    return [=](Game& game, Harness& h) {
        h.held.clear();
        game.ball_accelaration.x = side == 1 ? 10 : -10;
        game.ball_pos = side == 1 ? Vec2i{790, 300} : Vec2i{0, 100};
    };
}

void push_quit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

VirtualPad::VirtualPad()
{
    SDL_VirtualJoystickDesc desc = virtual_pad_desc(this, set_light);
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        throw std::runtime_error(std::string("cannot attach a virtual pad: ") + SDL_GetError());
    joystick_ = SDL_JoystickOpen(index);
    if (joystick_ == nullptr)
        throw std::runtime_error(std::string("cannot open the virtual pad: ") + SDL_GetError());
    id_ = SDL_JoystickInstanceID(joystick_);
}

void VirtualPad::hold(SDL_GameControllerButton button, bool down)
{
    SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualPad::stick_y(Sint16 value)
{
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, value);
}

void VirtualPad::unplug()
{
    // SDL_Quit, at the end of a game, has closed and detached it already.
    if (joystick_ == nullptr || SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
        return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id_) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
}

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Uint32 raw_pixel(const SDL_Surface* s, int x, int y)
{
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    Uint32 value = 0; // little-endian: the low bytes, as SDL's masks expect
    std::memcpy(&value, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
    return value;
}

Rgb pixel_of(const SDL_Surface* s, int x, int y)
{
    Uint8 r, g, b;
    SDL_GetRGB(raw_pixel(s, x, y), s->format, &r, &g, &b);
    return {r, g, b};
}

Rgb pixel(const Game& game, int x, int y)
{
    return pixel_of(game.screen, x, y);
}

int count_not(const Game& game, const Rect& box, Rgb colour)
{
    int n = 0;
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
            n += pixel(game, x, y) == colour ? 0 : 1;
    return n;
}

int count_of(const Game& game, const Rect& box, Rgb colour)
{
    return box.w * box.h - count_not(game, box, colour);
}

AssetFolder::AssetFolder() : previous_(fs::current_path().string())
{
    // A fresh name each time; create_directory says whether it was taken.
    static std::mt19937_64 names{std::random_device{}()};
    for (int tries = 0;; ++tries) {
        const fs::path dir = fs::temp_directory_path() / ("vantu-assets-" + std::to_string(names()));
        if (fs::create_directory(dir)) {
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
            dir_ = dir.string();
            break;
        }
        if (tries == 100)
            throw std::runtime_error("cannot make a temporary folder");
    }
    fs::copy(fs::path(previous_) / "assets", fs::path(dir_) / "assets");
    fs::current_path(dir_);
}

AssetFolder::~AssetFolder()
{
    fs::current_path(previous_);
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
}
