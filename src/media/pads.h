// The game pads: SDL's game controllers, opened as they connect, and which
// side each one plays. The first pad takes blue (player 2), the side a lone
// player has against the robot; the second takes red (player 1); any more
// wait without a side. A side an unplugged pad frees goes to the next pad
// that connects.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <vector>

class Pads {
  public:
    // Starts SDL's game controller support. Where it cannot start (no
    // joystick support on this system) there are simply no pads and the
    // keyboard game goes on: pads are an extra, not a need.
    Pads();
    ~Pads();
    Pads(const Pads&) = delete;
    Pads& operator=(const Pads&) = delete;

    bool available() const { return started_; }

    // SDL_CONTROLLERDEVICEADDED and SDL_CONTROLLERDEVICEREMOVED, from the
    // event pass.
    void device_event(const SDL_ControllerDeviceEvent& event);

    // The key a result-screen button stands for, if it is one and comes from
    // a pad with a side: south and Start are Space, north and Back are
    // Return, the d-pad's up and down are Up and Down.
    std::optional<SDL_Keycode> result_key(const SDL_ControllerButtonEvent& event) const;

    // Is the pad that plays this side (1 red, 2 blue) holding its paddle up
    // or down, by the d-pad or the left stick beyond its dead zone?
    bool held_up(int side) const;
    bool held_down(int side) const;

    // The pad's side (1, 2) or 0, by its joystick instance id; -1 if unknown.
    int side_of(SDL_JoystickID id) const;

  private:
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        int side; // 0 while both sides are taken
    };

    const Pad* pad_for(int side) const;

    bool started_ = false;
    std::vector<Pad> pads_;
};
