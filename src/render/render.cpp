#include "game/game.h"

#include <string>

namespace {

using Kind = Presenter::Shown::Kind;

// Whether drawing `picture` at (0, 0) replaces every pixel of `screen`, so
// that what was under it no longer matters.
bool covers(const Image& picture, const SDL_Surface* screen)
{
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetSurfaceBlendMode(picture.surface(), &mode);
    return mode == SDL_BLENDMODE_NONE && SDL_HasColorKey(picture.surface()) == SDL_FALSE &&
           picture.width() >= screen->w && picture.height() >= screen->h;
}

} // namespace

void Game::draw_background()
{
    if (window.shown.kind == Kind::play_field && covers(background, screen)) {
        // The window holds the last play frame: the background differs from
        // it only under the pictures, so only there is it copied back.
        for (const Rect& r : window.shown.pictures) {
            SDL_Rect part{r.x, r.y, r.w, r.h};
            SDL_Rect at = part;
            SDL_BlitSurface(background.surface(), &part, screen, &at);
        }
    } else {
        background.draw(screen, 0, 0);
    }
    window.shown.kind = Kind::background;
}

void Game::draw_to_screen()
{
    ball_rec = Rect{ball_pos.x, ball_pos.y, 15, 15};
    player1.draw(screen, p1_pos);
    player2.draw(screen, p2_pos);
    ball.draw(screen, *ball_rec);

    Presenter::Shown& shown = window.shown;
    if (shown.kind == Kind::background) {
        shown.kind = Kind::play_field;
        shown.pictures[0] = {p1_pos.x, p1_pos.y, player1.width(), player1.height()};
        shown.pictures[1] = {p2_pos.x, p2_pos.y, player2.width(), player2.height()};
        shown.pictures[2] = {ball_rec->x, ball_rec->y, ball.width(), ball.height()};
    } else {
        shown.kind = Kind::unknown;
    }
}

void Game::gameover_screen()
{
    std::string speed_string = "Speed 10";
    int banner = 0;
    if (ball_rec) {
        // Right of the middle: the ball left past player 2.
        if (ball_rec->x > 400) {
            winner = 1;
            speed_string = "Speed " + std::to_string(ball_accelaration.x);
        } else {
            winner = 2;
            speed_string = "Speed " + std::to_string(-ball_accelaration.x);
        }
        banner = *winner;
    }

    // The screen may still hold this very picture from the last frame.
    Presenter::Shown& shown = window.shown;
    const bool layers_shown = shown.kind == Kind::gameover && banner == shown.banner;
    if (layers_shown && speed_string == speed_text_ && ai == shown.ai)
        return;
    shown.kind = Kind::unknown; // until it is drawn whole

    // Everything under the labels, in the screen's order: black, the three
    // instructions, the banner, the picture.
    const auto draw_layers = [&](SDL_Surface* target) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        instructions1.draw(target, 100, 20);
        instructions2.draw(target, 100, 50);
        instructions3.draw(target, 100, 80);
        if (banner == 1)
            player1win.draw(target, player1win_rec);
        else if (banner == 2)
            player2win.draw(target, player2win_rec);
        zorvi.draw(target, zorvi_rec);
    };
    // They are drawn where they are seen until a label changes over them (a
    // key on this screen), which keeps the copy out of start-up. From then
    // on they come from that copy, in the window's own format without
    // blending: one plain copy a frame, and the same blits into the same
    // format give the same pixels.
    if (!gameover_layers_ && layers_shown) {
        gameover_layers_ = Image(SDL_CreateRGBSurfaceWithFormat(
            0, screen->w, screen->h, screen->format->BitsPerPixel, screen->format->format));
        SDL_SetSurfaceBlendMode(gameover_layers_.surface(), SDL_BLENDMODE_NONE);
    }
    if (gameover_layers_ && gameover_layers_banner_ != banner) {
        // From one banner to another only their band differs: redraw that.
        SDL_Surface* layers = gameover_layers_.surface();
        if (gameover_layers_banner_ >= 0) {
            const SDL_Rect red{player1win_rec.x, player1win_rec.y, player1win_rec.w, player1win_rec.h};
            const SDL_Rect blue{player2win_rec.x, player2win_rec.y, player2win_rec.w, player2win_rec.h};
            SDL_Rect band{};
            SDL_UnionRect(&red, &blue, &band);
            SDL_SetClipRect(layers, &band);
        }
        draw_layers(layers);
        SDL_SetClipRect(layers, nullptr);
        gameover_layers_banner_ = banner;
    }
    if (gameover_layers_)
        gameover_layers_.draw(screen, 0, 0);
    else
        draw_layers(screen);

    if (speed_string != speed_text_ || !speed_label_) {
        speed_label_ = render_text(font, speed_string, {255, 255, 255, 255}, screen->format);
        speed_text_ = speed_string;
    }
    speed_label_.draw(screen, 400, 550);

    (ai ? ai_on : ai_off).draw(screen, 200, 550);

    shown.kind = Kind::gameover;
    shown.banner = banner;
    shown.ai = ai;
}
