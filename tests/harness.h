// Drives the real Game headless: SDL's dummy video driver, events through
// SDL's own queue, held keys and random draws through the game's seam.
#pragma once

#include "game/game.h"

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

struct Harness {
    std::set<SDL_Scancode> held;   // keys the seam reports as held down
    std::deque<std::size_t> picks; // the next random indices; 0 once empty
    std::size_t picks_taken = 0;
    // Another drawing format than the window's, e.g. SDL_PIXELFORMAT_RGB565.
    Uint32 screen_format = SDL_PIXELFORMAT_UNKNOWN;

    Seam seam()
    {
        return Seam{
            [this](SDL_Scancode key) { return held.count(key) != 0; },
            [this](std::size_t) {
                ++picks_taken;
                if (picks.empty())
                    return std::size_t{0};
                const std::size_t next = picks.front();
                picks.pop_front();
                return next;
            },
            screen_format,
        };
    }

    // Start-up from the current folder; throws FatalError like the game.
    std::unique_ptr<Game> start() { return std::make_unique<Game>(seam()); }
};

// Readable failures for the game's own types.
inline void PrintTo(const Vec2i& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}
inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

SDL_Event key_event(SDL_Keycode key, Uint32 type = SDL_KEYDOWN, bool repeat = false);
void push_key(SDL_Keycode key, bool repeat = false, Uint32 type = SDL_KEYDOWN);
void push_quit();

// What a test does before a frame, for tables of frames.
using Action = std::function<void(Game&, Harness&)>;
// These keys pressed (in order), and from now on these held.
Action keys(const std::vector<SDL_Keycode>& pressed, const std::set<SDL_Scancode>& held = {});
// The ball about to leave on that side, no key held: the next frame ends the rally.
Action leave(int side);

// A game pad on SDL's virtual joystick driver, mapped as a game controller
// with every button and axis: the game sees it through SDL_GameController
// as any pad. Needs SDL's joystick support started (the game's start-up
// does it); it is unplugged when it goes, at the latest.
class VirtualPad {
  public:
    VirtualPad();
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // Takes effect when SDL next reads its joysticks (the next event pass).
    void hold(SDL_GameControllerButton button, bool down = true);
    void release(SDL_GameControllerButton button) { hold(button, false); }
    void stick_y(Sint16 value); // the left stick; negative is up
    void unplug();

    SDL_JoystickID id() const { return id_; }
    // What the game last lit on the pad: SDL's player index, -1 for none,
    // -2 before anything was set.
    int light() const { return light_; }

  private:
    static void SDLCALL set_light(void* self, int index) { static_cast<VirtualPad*>(self)->light_ = index; }

    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID id_ = -1;
    int light_ = -2;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

// One pixel of any surface, read by its format (1 to 4 bytes a pixel); the
// surface must be locked if it needs locking (RLE).
Uint32 raw_pixel(const SDL_Surface* s, int x, int y);
Rgb pixel_of(const SDL_Surface* s, int x, int y);

// Holds a surface locked, so that its pixels can be read even when it is
// run-length encoded.
class Locked {
  public:
    explicit Locked(SDL_Surface* s) : s_(s) { SDL_LockSurface(s_); }
    ~Locked() { SDL_UnlockSurface(s_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    SDL_Surface* s_;
};

Rgb pixel(const Game& game, int x, int y);
// How many pixels in the box differ from `colour`.
int count_not(const Game& game, const Rect& box, Rgb colour);
// How many pixels in the box are exactly `colour`.
int count_of(const Game& game, const Rect& box, Rgb colour);

// A throw-away copy of assets/ that a test may break, made the current
// folder for as long as it lives.
class AssetFolder {
  public:
    AssetFolder();
    ~AssetFolder();
    std::string path(const std::string& file) const { return dir_ + "/assets/" + file; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    std::string previous_;
};
