#include "game/game.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>

Seam Seam::real()
{
    std::random_device::result_type seed = 0;
    try {
        seed = std::random_device{}();
    } catch (const std::exception& e) {
        throw FatalError(std::string("cannot seed the random numbers: ") + e.what());
    }
    auto engine = std::make_shared<std::mt19937>(seed);
    return Seam{
        [](SDL_Scancode key) { return SDL_GetKeyboardState(nullptr)[key] != 0; },
        [engine](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(*engine); },
    };
}

Game::Game() : Game(Seam::real())
{
    game_loop();
}

Game::Game(Seam seam_) : seam(std::move(seam_))
{
    // 1. The media library (the member `media` has just initialised it).
    // 2. The window and its surface.
    window = Presenter(800, 600, seam.screen_format);
    screen = window.screen();
    // 3. The frame limiter (the member `clock`, ready once constructed).
    // 4. The caption.
    SDL_SetWindowTitle(window.get(), "Vantu");
    // 5. The fonts.
    font = Font("assets/font.TTF", 36);
    big_font = font.at_size(72);
    // 6. The fixed texts.
    const SDL_Color white{255, 255, 255, 255};
    instructions1 = render_text(font, "press  space  to  play", white, screen->format);
    instructions2 = render_text(font, "press  enter  to  change  robot  setting", white, screen->format);
    instructions3 = render_text(font, "use  arrow  keys  to  change  speed", white, screen->format);
    player1win = render_text(big_font, "Player 1 wins!", {255, 0, 0, 255}, screen->format);
    player2win = render_text(big_font, "Player 2 wins!", {0, 0, 255, 255}, screen->format);
    ai_on = render_text(font, "Robot ON", white, screen->format);
    ai_off = render_text(font, "Robot OFF", white, screen->format);
    // 7. Where the banners go.
    player1win_rec = Rect::centred(player1win, {400, 160});
    player2win_rec = Rect::centred(player2win, {400, 160});
    // 8. The play state.
    p1_pos = {10, 250};
    p2_pos = {760, 250};
    ball_pos = {385, 285};
    ball_accelaration = {10, 1};
    player_accelaration = {0, 10};
    // 9. The pictures, converted for the window they are drawn on.
    background = load_image("assets/background.jpg", screen->format);
    player1 = load_image("assets/red.png", screen->format);
    player2 = load_image("assets/blue.png", screen->format);
    ball = load_image("assets/ball.png", screen->format);
    zorvi = load_image("assets/zorvi.png", screen->format);
    // 10.
    zorvi_rec = Rect::centred(zorvi, {400, 370});
    // 11. The rally state.
    ball_rec.reset();
    winner.reset();
    playing = false;
    ai = true;
}

void Game::reset()
{
    p1_pos = {10, 250};
    p2_pos = {760, 250};
    ball_pos = {385, 285};
    ball_accelaration.y = 1;
}

void Game::game_loop()
{
    for (;;) {
        clock.wait();
        frame();
    }
}

void Game::frame()
{
    check_for_input();
    screen = window.begin_frame(); // another one after a size change
    if (playing) {
        draw_background();
        update_items();
        draw_to_screen();
    } else {
        gameover_screen(); // its bottom layer is the black fill
    }
    window.present();
}

void Game::check_for_input()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT)
            quit();
        // Each event is judged by `playing` as it stands when it is read:
        // a Space earlier in the same pass makes the keys after it drop. A
        // pad's button is the key it stands for, on the same path.
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F11) {
            if (event.key.repeat == 0)
                window.toggle_fullscreen(); // the window's, never the rules'
        } else if (!playing && event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            gameover_key(event.key.keysym.sym);
        } else if (!playing && event.type == SDL_CONTROLLERBUTTONDOWN) {
            if (const std::optional<SDL_Keycode> key = pads.result_key(event.cbutton))
                gameover_key(*key);
        } else if (event.type == SDL_FINGERDOWN || event.type == SDL_FINGERMOTION ||
                   event.type == SDL_FINGERUP) {
            const Vec2i at = window.on_picture(event.tfinger.x, event.tfinger.y);
            touches.finger_event(event.tfinger, at);
            // A tap is Space, as a pad's south button is; over the bars
            // around the picture it only steers.
            const bool on_picture = at.x >= 0 && at.x < 800 && at.y >= 0 && at.y < 600;
            if (!playing && event.type == SDL_FINGERDOWN && on_picture)
                gameover_key(SDLK_SPACE);
        } else if (event.type == SDL_CONTROLLERDEVICEADDED || event.type == SDL_CONTROLLERDEVICEREMOVED) {
            pads.device_event(event.cdevice);
        } else if (event.type == SDL_WINDOWEVENT) {
            window.window_event(event.window); // the picture's, not the game's
        }
    }
    steer_paddles();
}

void Game::quit()
{
    MediaLibrary::shut_down();
    std::exit(0);
}
