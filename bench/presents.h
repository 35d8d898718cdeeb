// When the game presented, as SDL was asked to (bench/presents.cpp).
#pragma once

#include "stats.h"

#include <SDL.h>

#include <vector>

namespace bench {

// The time of every present so far; the caller may clear it.
std::vector<Clock::time_point>& presents();

} // namespace bench
