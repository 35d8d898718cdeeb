// When the game presented, as SDL was asked to (bench/presents.cpp).
#pragma once

#include "stats.h"

#include <SDL.h>

#include <vector>

namespace bench {

// The time of every present since `watch_presents`; the caller may clear it.
std::vector<Clock::time_point>& presents();
void watch_presents(); // none are kept before, so that long runs do not grow

} // namespace bench
