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

// From now on every surface of this size the game makes fails for want of
// memory; 0 x 0 ends that.
void fail_surfaces_of(int w, int h);

// From now on starting any of these subsystems fails, as on a system
// without them; 0 ends that.
void fail_subsystems(Uint32 flags);

} // namespace spy
