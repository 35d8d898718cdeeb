#include "media/touches.h"

#include <algorithm>

Touches::Touches()
{
    // A click made a finger would be a tap, and a tap starts a rally: the
    // mouse does nothing in this game, so not even through a setting. The
    // other way round stays SDL's: the mouse events it makes of fingers are
    // marked SDL_TOUCH_MOUSEID, and no mouse event is read at all.
    SDL_SetHintWithPriority(SDL_HINT_MOUSE_TOUCH_EVENTS, "0", SDL_HINT_OVERRIDE);
}

void Touches::finger_event(const SDL_TouchFingerEvent& event, Vec2i on_picture)
{
    const auto finger = find(event);
    switch (event.type) {
    case SDL_FINGERDOWN:
        // A finger SDL lost the lifting of comes down anew.
        if (finger != fingers_.end())
            fingers_.erase(finger);
        fingers_.push_back({event.touchId, event.fingerId, on_picture.x < 400 ? 1 : 2, on_picture.y});
        break;
    case SDL_FINGERMOTION:
        // One that came down before the game saw it plays no side.
        if (finger != fingers_.end())
            finger->y = on_picture.y;
        break;
    case SDL_FINGERUP:
        if (finger != fingers_.end())
            fingers_.erase(finger);
        break;
    default: break;
    }
}

bool Touches::held_above(int side, int y) const
{
    return std::any_of(fingers_.begin(), fingers_.end(),
                       [&](const Finger& f) { return f.side == side && f.y < y; });
}

bool Touches::held_below(int side, int y) const
{
    return std::any_of(fingers_.begin(), fingers_.end(),
                       [&](const Finger& f) { return f.side == side && f.y > y; });
}

std::vector<Touches::Finger>::iterator Touches::find(const SDL_TouchFingerEvent& event)
{
    return std::find_if(fingers_.begin(), fingers_.end(),
                        [&](const Finger& f) { return f.touch == event.touchId && f.id == event.fingerId; });
}
