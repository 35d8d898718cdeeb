#include "game/game.h"
#include "media/platform.h"

#include <exception>
#include <new>

int main(int, char**)
{
    // Whatever ends start-up or the frame cycle early becomes one line and
    // status 1, never an abort. By the time a handler runs, the game and
    // with it the media library are gone.
    try {
        Game game;
    } catch (const FatalError& e) {
        report_fatal(e.what());
    } catch (const std::bad_alloc&) {
        report_fatal("out of memory");
    } catch (const std::exception& e) {
        report_fatal(e.what());
    } catch (...) {
        report_fatal("an unknown error");
    }
    return 1; // the game ends the process itself when its window closes
}
