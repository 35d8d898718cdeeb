// Preloaded into the game by the end-to-end tests: game pads for the real
// binary on a real desktop. A virtual joystick exists only in the process
// that attached it, so they are attached here, inside the game, on SDL's
// virtual driver, and worked by the lines a test writes to the named pipe
// VANTU_PAD_COMMANDS:
//   attach               plugs in a pad; pads are numbered 0, 1, ... in the
//                        order they were attached, never reused
//   detach N             unplugs pad N
//   button N NAME 0|1    releases or presses a button, by SDL's name for it
//                        (a, b, x, y, back, start, dpup, dpdown, ...)
//   axis N NAME VALUE    moves an axis (leftx, lefty, ...) to VALUE
// Each line done is echoed on stderr as "pad driver: done: LINE", and the
// light the game sets on a pad as "pad driver: pad N light INDEX". A line it
// cannot carry out ends the game with one "pad driver:" line and status 3.
#include "virtual_pad.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<SDL_Joystick*> pads; // by number; null once detached
std::deque<int> numbers;         // the same, for SDL to hand back; a deque never moves them
int commands = -1;
std::string partial; // the start of a line not written whole yet
std::deque<std::string> lines;
bool pass_starts = true;

[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "pad driver: %s\n", why.c_str());
    std::_Exit(3);
}

void SDLCALL light(void* number, int index)
{
    std::fprintf(stderr, "pad driver: pad %d light %d\n", *static_cast<const int*>(number), index);
}

void read_commands()
{
    if (commands < 0) {
        const char* path = std::getenv("VANTU_PAD_COMMANDS");
        if (path == nullptr || *path == '\0')
            refuse("VANTU_PAD_COMMANDS names no pipe to read commands from");
        // Without blocking: the game's frame must go on whether or not the
        // test has written anything.
        commands = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (commands < 0)
            refuse(std::string("cannot open VANTU_PAD_COMMANDS ") + path + ": " + std::strerror(errno));
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(commands, buffer, sizeof buffer)) > 0)
        partial.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
        lines.push_back(partial.substr(0, end));
        partial.erase(0, end + 1);
    }
}

long number_in(const std::string& word, const std::string& line)
{
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || errno != 0)
        refuse("no number where \"" + word + "\" is in \"" + line + "\"");
    return n;
}

// Pad N, attached and not detached since.
SDL_Joystick* pad(const std::string& number, const std::string& line)
{
    const long n = number_in(number, line);
    if (n < 0 || n >= static_cast<long>(pads.size()))
        refuse("no such pad in \"" + line + "\"");
    SDL_Joystick* joystick = pads[static_cast<std::size_t>(n)];
    if (joystick == nullptr)
        refuse("the pad in \"" + line + "\" was detached");
    return joystick;
}

void attach(const std::string& line)
{
    numbers.push_back(static_cast<int>(pads.size()));
    SDL_VirtualJoystickDesc desc = virtual_pad_desc(&numbers.back(), light);
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        refuse("cannot carry out \"" + line + "\": " + SDL_GetError());
    // Opened here too, for setting its buttons; the game opens its own.
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr)
        refuse("cannot open the pad of \"" + line + "\": " + SDL_GetError());
    pads.push_back(joystick);
}

void detach(SDL_Joystick* joystick)
{
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    SDL_JoystickClose(joystick);
    for (SDL_Joystick*& p : pads)
        if (p == joystick)
            p = nullptr;
}

void carry_out(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    const std::string verb = words.empty() ? "" : words[0];
    if (verb == "attach" && words.size() == 1) {
        attach(line);
    } else if (verb == "detach" && words.size() == 2) {
        detach(pad(words[1], line));
    } else if (verb == "button" && words.size() == 4) {
        SDL_Joystick* joystick = pad(words[1], line);
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(words[2].c_str());
        const long state = number_in(words[3], line);
        if (button == SDL_CONTROLLER_BUTTON_INVALID || (state != 0 && state != 1))
            refuse("no button and state 0 or 1 in \"" + line + "\"");
        SDL_JoystickSetVirtualButton(joystick, button, state == 1 ? SDL_PRESSED : SDL_RELEASED);
    } else if (verb == "axis" && words.size() == 4) {
        SDL_Joystick* joystick = pad(words[1], line);
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(words[2].c_str());
        const long value = number_in(words[3], line);
        if (axis == SDL_CONTROLLER_AXIS_INVALID || value < SDL_JOYSTICK_AXIS_MIN ||
            value > SDL_JOYSTICK_AXIS_MAX)
            refuse("no axis and value from -32768 to 32767 in \"" + line + "\"");
        SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(value));
    } else {
        refuse("cannot read the command \"" + line + "\"");
    }
    std::fprintf(stderr, "pad driver: done: %s\n", line.c_str());
}

} // namespace

// The game's event pass, on its own thread, where SDL's joystick calls must
// be made. Its first poll pumps SDL's events, which reads the virtual pads;
// the rest hand out what that pump queued. One line a pass, before that pump:
// a press and its release in one pump would leave the button as it was.
extern "C" int SDL_PollEvent(SDL_Event* event)
{
    using Poll = int (*)(SDL_Event*);
    static const auto real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    if (pass_starts) {
        read_commands();
        // Until the game has started its pads, the lines wait.
        if (!lines.empty() && SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) {
            carry_out(lines.front());
            lines.pop_front();
        }
    }
    const int got = real(event);
    pass_starts = got == 0;
    return got;
}
