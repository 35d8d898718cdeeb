#include "media/pads.h"

#include <algorithm>

namespace {

// A quarter of the stick's travel: worn sticks rest a little off centre.
constexpr Sint16 dead_zone = 8192;

// SDL's player index lights up the pad's number: red is player 1, blue 2.
int player_index(int side)
{
    return side == 0 ? -1 : side - 1;
}

} // namespace

Pads::Pads() : started_(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
{
    // The pads already plugged in come as SDL_CONTROLLERDEVICEADDED in the
    // first event pass, in the order SDL found them.
}

Pads::~Pads()
{
    for (const Pad& pad : pads_)
        SDL_GameControllerClose(pad.controller);
    if (started_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Pads::device_event(const SDL_ControllerDeviceEvent& event)
{
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        // `which` is the device index here, the instance id in the others.
        SDL_GameController* controller = SDL_GameControllerOpen(event.which);
        if (controller == nullptr)
            return; // gone again already, or not a pad SDL can map
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        if (side_of(id) >= 0) {
            // Announced again: one pad, one side.
            SDL_GameControllerClose(controller);
            return;
        }
        int side = 0;
        if (pad_for(2) == nullptr)
            side = 2;
        else if (pad_for(1) == nullptr)
            side = 1;
        pads_.push_back({controller, id, side});
        SDL_GameControllerSetPlayerIndex(controller, player_index(side));
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        const auto gone =
            std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == event.which; });
        if (gone == pads_.end())
            return;
        SDL_GameControllerClose(gone->controller);
        pads_.erase(gone);
    }
}

std::optional<SDL_Keycode> Pads::result_key(const SDL_ControllerButtonEvent& event) const
{
    if (side_of(event.which) <= 0)
        return std::nullopt;
    switch (event.button) {
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_START: return SDLK_SPACE;
    case SDL_CONTROLLER_BUTTON_Y:
    case SDL_CONTROLLER_BUTTON_BACK: return SDLK_RETURN;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDLK_DOWN;
    default: return std::nullopt;
    }
}

bool Pads::held_up(int side) const
{
    const Pad* pad = pad_for(side);
    return pad != nullptr &&
           (SDL_GameControllerGetButton(pad->controller, SDL_CONTROLLER_BUTTON_DPAD_UP) != 0 ||
            SDL_GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_LEFTY) < -dead_zone);
}

bool Pads::held_down(int side) const
{
    const Pad* pad = pad_for(side);
    return pad != nullptr &&
           (SDL_GameControllerGetButton(pad->controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN) != 0 ||
            SDL_GameControllerGetAxis(pad->controller, SDL_CONTROLLER_AXIS_LEFTY) > dead_zone);
}

int Pads::side_of(SDL_JoystickID id) const
{
    for (const Pad& pad : pads_)
        if (pad.id == id)
            return pad.side;
    return -1;
}

const Pads::Pad* Pads::pad_for(int side) const
{
    for (const Pad& pad : pads_)
        if (pad.side == side)
            return &pad;
    return nullptr;
}
