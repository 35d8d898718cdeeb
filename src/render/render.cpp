#include "game/game.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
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
            window.damage(r);
        }
    } else {
        background.draw(screen, 0, 0);
        window.damage_all();
    }
    window.shown.kind = Kind::background;
}

void Game::draw_to_screen()
{
    ball_rec = Rect{ball_pos.x, ball_pos.y, 15, 15};
    player1.draw(screen, p1_pos);
    player2.draw(screen, p2_pos);
    ball.draw(screen, *ball_rec);
    const Rect drawn[] = {{p1_pos.x, p1_pos.y, player1.width(), player1.height()},
                          {p2_pos.x, p2_pos.y, player2.width(), player2.height()},
                          {ball_rec->x, ball_rec->y, ball.width(), ball.height()}};
    for (const Rect& r : drawn)
        window.damage(r);

    Presenter::Shown& shown = window.shown;
    if (shown.kind == Kind::background) {
        shown.kind = Kind::play_field;
        std::copy(std::begin(drawn), std::end(drawn), std::begin(shown.pictures));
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

    // The screen may still hold this very picture from the last frame, or
    // this screen with other labels or another banner.
    Presenter::Shown& shown = window.shown;
    const bool this_screen = shown.kind == Kind::gameover;
    const bool layers_shown = this_screen && banner == shown.banner;
    if (layers_shown && speed_string == speed_text_ && ai == shown.ai)
        return;
    const Image& ai_label = ai ? ai_on : ai_off;
    const Image& ai_label_shown = shown.ai ? ai_on : ai_off;
    // What changes when only the labels or the banner do: the labels shown
    // and those to come, and the banner band.
    Rect parts[5] = {{400, 550, speed_label_.width(), speed_label_.height()},
                     {200, 550, ai_label_shown.width(), ai_label_shown.height()},
                     {200, 550, ai_label.width(), ai_label.height()}};
    std::size_t part_count = 3;
    // From one banner to another only their band differs.
    const SDL_Rect red{player1win_rec.x, player1win_rec.y, player1win_rec.w, player1win_rec.h};
    const SDL_Rect blue{player2win_rec.x, player2win_rec.y, player2win_rec.w, player2win_rec.h};
    SDL_Rect band{};
    SDL_UnionRect(&red, &blue, &band);
    if (!layers_shown)
        parts[part_count++] = {band.x, band.y, band.w, band.h};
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
    // They are drawn where they are seen until a label or the banner changes
    // over them (a key on this screen), which keeps the copy out of
    // start-up. From then on they come from that copy, in the window's own
    // format without blending, and only where something changed: the same
    // blits into the same format give the same pixels.
    if (!gameover_layers_ && this_screen) {
        gameover_layers_ = Image(SDL_CreateRGBSurfaceWithFormat(
            0, screen->w, screen->h, screen->format->BitsPerPixel, screen->format->format));
        SDL_SetSurfaceBlendMode(gameover_layers_.surface(), SDL_BLENDMODE_NONE);
    }
    if (gameover_layers_ && gameover_layers_banner_ != banner) {
        SDL_Surface* layers = gameover_layers_.surface();
        if (gameover_layers_banner_ >= 0)
            SDL_SetClipRect(layers, &band);
        draw_layers(layers);
        SDL_SetClipRect(layers, nullptr);
        gameover_layers_banner_ = banner;
    }
    if (gameover_layers_ && this_screen) {
        for (std::size_t i = 0; i < part_count; ++i) {
            SDL_Rect part{parts[i].x, parts[i].y, parts[i].w, parts[i].h};
            SDL_Rect at = part;
            SDL_BlitSurface(gameover_layers_.surface(), &part, screen, &at);
        }
    } else {
        part_count = 0;
        if (gameover_layers_)
            gameover_layers_.draw(screen, 0, 0);
        else
            draw_layers(screen);
        window.damage_all();
    }

    if (speed_string != speed_text_ || !speed_label_) {
        speed_label_ = render_text(font, speed_string, {255, 255, 255, 255}, screen->format);
        speed_text_ = speed_string;
    }
    speed_label_.draw(screen, 400, 550);
    ai_label.draw(screen, 200, 550);
    if (part_count != 0)
        parts[part_count++] = {400, 550, speed_label_.width(), speed_label_.height()};
    for (std::size_t i = 0; i < part_count; ++i)
        window.damage(parts[i]);

    shown.kind = Kind::gameover;
    shown.banner = banner;
    shown.ai = ai;
}
