// Fingers on a touch screen. Each finger plays the side of the picture it
// went down on, red on the left and blue on the right, until it is lifted,
// wherever it slides meanwhile: two fingers are two players.
#pragma once

#include "types.h"

#include <SDL.h>

#include <vector>

class Touches {
  public:
    // Keeps SDL from making fingers of the mouse's clicks.
    Touches();

    // SDL_FINGERDOWN, SDL_FINGERMOTION and SDL_FINGERUP from the event pass,
    // with the finger's place in the picture's pixels.
    void finger_event(const SDL_TouchFingerEvent& event, Vec2i on_picture);

    // Is a finger that plays this side (1 red, 2 blue) held above height y
    // of the picture, or below it?
    bool held_above(int side, int y) const;
    bool held_below(int side, int y) const;

  private:
    struct Finger {
        SDL_TouchID touch;
        SDL_FingerID id;
        int side;
        int y; // on the picture
    };

    std::vector<Finger>::iterator find(const SDL_TouchFingerEvent& event);

    std::vector<Finger> fingers_;
};
