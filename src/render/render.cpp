#include "game/game.h"

#include <string>

void Game::draw_to_screen()
{
    ball_rec = Rect{ball_pos.x, ball_pos.y, 15, 15};
    player1.draw(screen, p1_pos);
    player2.draw(screen, p2_pos);
    ball.draw(screen, *ball_rec);
}

void Game::gameover_screen()
{
    instructions1.draw(screen, 100, 20);
    instructions2.draw(screen, 100, 50);
    instructions3.draw(screen, 100, 80);

    std::string speed_string = "Speed 10";
    if (ball_rec) {
        // Right of the middle: the ball left past player 2.
        if (ball_rec->x > 400) {
            winner = 1;
            player1win.draw(screen, player1win_rec);
            speed_string = "Speed " + std::to_string(ball_accelaration.x);
        } else {
            winner = 2;
            player2win.draw(screen, player2win_rec);
            speed_string = "Speed " + std::to_string(-ball_accelaration.x);
        }
    }

    zorvi.draw(screen, zorvi_rec);

    if (speed_string != speed_text_ || !speed_label_) {
        speed_label_ = render_text(font, speed_string, {255, 255, 255, 255}, screen->format);
        speed_text_ = speed_string;
    }
    speed_label_.draw(screen, 400, 550);

    (ai ? ai_on : ai_off).draw(screen, 200, 550);
}
