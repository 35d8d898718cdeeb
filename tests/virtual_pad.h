// The virtual game controller the tests plug in, in the game's process
// (harness.h's VirtualPad) or from outside it (e2e/pad_driver.cpp).
#pragma once

#include <SDL.h>

// Every button and axis a game controller has, so that SDL maps button i of
// the joystick to controller button i; `light` hears the player index.
inline SDL_VirtualJoystickDesc virtual_pad_desc(void* userdata, void(SDLCALL* light)(void*, int))
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1U << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1U << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = "Vantu test pad";
    desc.userdata = userdata;
    desc.SetPlayerIndex = light;
    return desc;
}
