// The one Game object: all state as plain fields, all behaviour as methods,
// spread by subsystem over game/, physics/, input/ and render/.
#pragma once

#include "game/frame_limiter.h"
#include "media/assets.h"
#include "media/media.h"
#include "media/pads.h"
#include "media/presenter.h"
#include "media/touches.h"
#include "types.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// The narrow seam through which a test drives the real game: SDL's dummy
// video driver cannot hold keys down, and the paddle bounce is random.
struct Seam {
    // Is the key at this physical position held down right now?
    std::function<bool(SDL_Scancode)> key_held;
    // A uniformly random index in [0, n).
    std::function<std::size_t(std::size_t n)> pick;
    // When set, `screen` is an off-screen 800x600 surface in this format
    // whatever the window's, and the pictures and texts are made for it.
    Uint32 screen_format = SDL_PIXELFORMAT_UNKNOWN;

    static Seam real(); // SDL's keyboard state and a randomly seeded engine
};

class Game {
  public:
    // Starts up, then runs the frame cycle, which never returns: the process
    // ends on the quit request. Throws FatalError if start-up fails.
    Game();

    // Starts up only, for tests and tools that step the frames themselves.
    explicit Game(Seam seam);

    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // One pass of the frame cycle without the wait on the limiter.
    void frame();

    // --- Game core (game/) ---
    void reset();
    void game_loop();
    void check_for_input();

    // --- Ball physics (physics/) ---
    void update_items();
    bool ball_player_collision() const;
    bool ball_player1_collision() const;
    bool ball_player2_collision() const;
    bool ball_collision_screen_left() const;
    bool ball_collision_screen_right() const;
    bool ball_collision_screen_top() const;
    bool ball_collision_screen_bottom() const;
    static bool aabbcollision(int a_x, int a_y, int a_width, int a_height, int b_x, int b_y, int b_width,
                              int b_height);

    // --- Input and control (input/) ---
    void gameover_key(SDL_Keycode key);
    void steer_paddles();

    // --- Drawing (render/) ---
    void draw_to_screen();
    void gameover_screen();

    // The fields, in the order start-up creates them. They are public so
    // that tests can read and set the state between frames.
    Seam seam;
    MediaLibrary media;
    Pads pads;                     // the game pads and the side each plays
    Touches touches;               // the fingers on a touch screen, likewise
    Presenter window;              // the window, its surface and what it shows
    SDL_Surface* screen = nullptr; // owned by `window`
    SteadyClock steady_clock;
    FrameLimiter clock{steady_clock};
    Font font;
    Font big_font;

    Image instructions1;
    Image instructions2;
    Image instructions3;
    Image player1win;
    Image player2win;
    Image ai_on;
    Image ai_off;

    Rect player1win_rec;
    Rect player2win_rec;

    Vec2i p1_pos;
    Vec2i p2_pos;
    Vec2i ball_pos;
    Vec2i ball_accelaration;
    Vec2i player_accelaration;

    Image background;
    Image player1;
    Image player2;
    Image ball;
    Image zorvi;
    Rect zorvi_rec;

    std::optional<Rect> ball_rec;
    std::optional<int> winner;
    bool playing = false;
    bool ai = true;

  private:
    // The speed label is the one text drawn anew each game-over frame; it is
    // rendered again only when its text changes, which gives the same pixels.
    std::string speed_text_;
    Image speed_label_;
    // The game-over screen's layers under the two labels (the black fill,
    // the instructions, the banner, the picture) in one opaque copy of the
    // window, made when a label first changes over them and drawn again
    // only where the banner changes.
    Image gameover_layers_;
    int gameover_layers_banner_ = -1; // 0 none, else the winner it shows

    void draw_background();

    [[noreturn]] void quit();
};
