// What the game asks of SDL, seen from inside the test program: these
// definitions take the place of SDL's own for the game's calls, record
// them and pass them on.
#pragma once

#include <SDL.h>

#include <vector>

namespace spy {

// One present: the whole window, or these rectangles of it.
struct Present {
    bool whole = false;
    std::vector<SDL_Rect> rects;
};

// Every present since the last `watch_presents`, in order; none are kept
// before the first.
const std::vector<Present>& presents();
void watch_presents();

// From now on the window has this many pixels to a point, as on a dense
// screen (Wayland's scale, Windows' DPI over 96), rounded as Windows
// rounds; 1 ends that. The dummy driver's own surface stays at points.
void pixels_per_point(double scale);

// What the game put on the screen through a texture of its own: each
// SDL_RenderPresent since the last `watch_presents`, with the rectangles
// updated before it, and the texture as of the last one (null before any).
const std::vector<Present>& texture_presents();
const SDL_Surface* texture_shown();

// From now on every surface of this size the game makes fails for want of
// memory; 0 x 0 ends that.
void fail_surfaces_of(int w, int h);

// From now on starting any of these subsystems fails, as on a system
// without them; 0 ends that.
void fail_subsystems(Uint32 flags);

} // namespace spy
