// Fingers on a touch screen, pushed through SDL's own queue as a touch
// screen's driver sends them: steering by either side, taps on the result
// screen, and a finger's place through a window of any size.
#include "harness.h"
#include "scale_reference.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

constexpr SDL_TouchID screen_id = 7;

// A finger's event at a place given in 0..1 of the window, as SDL gives it.
void push_finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID touch = screen_id)
{
    SDL_Event event{};
    event.type = type;
    event.tfinger.type = type;
    event.tfinger.touchId = touch;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.pressure = type == SDL_FINGERUP ? 0.0F : 1.0F;
    SDL_PushEvent(&event);
}

// The middle of the window's pixel (x, y) in 0..1 of the window.
SDL_FPoint window_point(int w, int h, double x, double y)
{
    return {static_cast<float>((x + 0.5) / w), static_cast<float>((y + 0.5) / h)};
}

// The middle of the picture's pixel (px, py) as the window of w x h shows
// it, placed as the reference works it out (not as the game does).
SDL_FPoint picture_point(int w, int h, int px, int py)
{
    const scale_reference::Placement p = scale_reference::place(w, h);
    const double x = p.x + (px + 0.5) * p.w / scale_reference::picture_w;
    const double y = p.y + (py + 0.5) * p.h / scale_reference::picture_h;
    return {static_cast<float>(x / w), static_cast<float>(y / h)};
}

// In a rally unless a test says otherwise, so that a finger coming down
// steers and is no tap.
struct TouchGame {
    Harness h;
    std::unique_ptr<Game> game = start();
    std::unique_ptr<Game> start()
    {
        auto started = h.start();
        started->playing = true;
        return started;
    }
    int win_w = 800, win_h = 600;

    // With `seen`, a frame passes before the next finger; else the size
    // change and the finger come in one event pass.
    void resize(int w, int h, bool seen = true)
    {
        win_w = w;
        win_h = h;
        SDL_SetWindowSize(game->window.get(), w, h);
        if (seen)
            game->frame();
    }

    // Fingers by the picture's pixel they are on.
    void down(SDL_FingerID f, int px, int py, SDL_TouchID touch = screen_id)
    {
        const SDL_FPoint at = picture_point(win_w, win_h, px, py);
        push_finger(SDL_FINGERDOWN, f, at.x, at.y, touch);
    }
    void move(SDL_FingerID f, int px, int py)
    {
        const SDL_FPoint at = picture_point(win_w, win_h, px, py);
        push_finger(SDL_FINGERMOTION, f, at.x, at.y);
    }
    void up(SDL_FingerID f, int px = 0, int py = 0)
    {
        const SDL_FPoint at = picture_point(win_w, win_h, px, py);
        push_finger(SDL_FINGERUP, f, at.x, at.y);
    }

    // A frame with both paddles at y 250 (their middles at 300) and the
    // ball in the right half moving right, so that the robot rests: how far
    // each paddle moved.
    Vec2i step()
    {
        game->ball_pos = {500, 200};
        game->ball_accelaration = {10, 1};
        game->p1_pos = {10, 250};
        game->p2_pos = {760, 250};
        game->frame();
        return {game->p1_pos.y - 250, game->p2_pos.y - 250};
    }

    // The result screen of a rally that ended on the right at vx 10.
    void after_rally()
    {
        game->playing = false;
        game->ball_rec = Rect{795, 300, 15, 15};
        game->ball_accelaration = {10, 4};
        game->frame();
        ASSERT_EQ(game->winner, 1);
    }
};

struct State {
    bool playing, ai;
    Vec2i p1, p2, ball, velocity;
    bool operator==(const State& o) const
    {
        return playing == o.playing && ai == o.ai && p1 == o.p1 && p2 == o.p2 && ball == o.ball &&
               velocity == o.velocity;
    }
};
State state_of(const Game& g)
{
    return {g.playing, g.ai, g.p1_pos, g.p2_pos, g.ball_pos, g.ball_accelaration};
}
void PrintTo(const State& s, std::ostream* os)
{
    *os << "playing " << s.playing << ", ai " << s.ai << ", p1 (" << s.p1.x << ", " << s.p1.y << "), p2 ("
        << s.p2.x << ", " << s.p2.y << "), ball (" << s.ball.x << ", " << s.ball.y << "), velocity ("
        << s.velocity.x << ", " << s.velocity.y << ")";
}

} // namespace

TEST(TouchSteering, AFingerDrawsItsSidesPaddleBeyondFivePixelsOfItsMiddle)
{
    struct Case {
        int y;  // the finger's height; the paddles' middles are at 300
        int dy; // the paddle's move
    };
    const Case cases[] = {
        {0, -10}, {294, -10}, {295, 0}, {300, 0}, {305, 0}, {306, 10}, {599, 10},
    };
    struct Side {
        const char* name;
        int x; // the finger's column on the picture
        bool blue;
    };
    const Side sides[] = {
        {"red, far left", 0, false},
        {"red, at the middle", 399, false},
        {"blue, at the middle", 400, true},
        {"blue, far right", 799, true},
    };
    for (const Side& s : sides)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << s.name << ", finger at y " << c.y);
            TouchGame g;
            g.game->ai = false;
            g.down(1, s.x, c.y);
            const Vec2i moved = g.step();
            const Vec2i expected = s.blue ? Vec2i{0, c.dy} : Vec2i{c.dy, 0};
            EXPECT_EQ(moved, expected);
            EXPECT_EQ(g.step(), moved) << "held: the same again the next frame";
        }
    {
        SCOPED_TRACE("the paddle follows the finger and rests under it");
        TouchGame g;
        g.down(1, 700, 100);
        g.game->frame();
        std::vector<int> ys;
        for (int i = 0; i < 20; ++i) {
            g.game->frame();
            ys.push_back(g.game->p2_pos.y);
        }
        EXPECT_EQ(ys.front(), 230);
        EXPECT_EQ(ys.back(), 50) << "its middle at 100";
        g.move(1, 700, 106);
        g.game->frame();
        EXPECT_EQ(g.game->p2_pos.y, 60) << "6 pixels below the middle";
    }
}

TEST(TouchSteering, TheRobotIgnoresTheLeftFingers)
{
    {
        SCOPED_TRACE("the robot resting: a left finger moves nothing, a right one still steers");
        TouchGame g;
        g.down(1, 100, 0);
        g.down(2, 700, 599);
        EXPECT_EQ(g.step(), (Vec2i{0, 10}));
    }
    {
        SCOPED_TRACE("the ball coming: the robot's own step, whatever the finger holds");
        TouchGame g;
        g.down(1, 100, 0);
        g.game->ball_pos = {300, 200};
        g.game->ball_accelaration = {-10, 1};
        g.game->p1_pos = {10, 175};
        g.game->frame();
        EXPECT_EQ(g.game->p1_pos.y, 185);
    }
    {
        SCOPED_TRACE("robot switched off with the finger held: it steers from then on");
        TouchGame g;
        g.down(1, 100, 0);
        EXPECT_EQ(g.step(), (Vec2i{0, 0}));
        g.game->ai = false;
        EXPECT_EQ(g.step(), (Vec2i{-10, 0}));
    }
}

TEST(TouchSteering, EachFingerKeepsItsSideUntilLiftedAndLetsGoAtOnce)
{
    {
        SCOPED_TRACE("down on the right, slid to the left: still blue");
        TouchGame g;
        g.game->ai = false;
        g.down(1, 700, 100);
        EXPECT_EQ(g.step(), (Vec2i{0, -10}));
        g.move(1, 100, 500);
        EXPECT_EQ(g.step(), (Vec2i{0, 10}));
        g.up(1, 100, 500);
        EXPECT_EQ(g.step(), (Vec2i{0, 0})) << "let go in the frame it is lifted";
    }
    {
        SCOPED_TRACE("down on the left, slid to the right: still red");
        TouchGame g;
        g.game->ai = false;
        g.down(1, 100, 500);
        g.move(1, 700, 100);
        EXPECT_EQ(g.step(), (Vec2i{-10, 0}));
    }
    {
        SCOPED_TRACE("two players at once, each lifting in turn");
        TouchGame g;
        g.game->ai = false;
        g.down(1, 100, 100);
        g.down(2, 700, 500);
        EXPECT_EQ(g.step(), (Vec2i{-10, 10}));
        g.move(1, 100, 500);
        g.move(2, 700, 100);
        EXPECT_EQ(g.step(), (Vec2i{10, -10}));
        g.up(1);
        EXPECT_EQ(g.step(), (Vec2i{0, -10}));
        g.up(2);
        EXPECT_EQ(g.step(), (Vec2i{0, 0}));
    }
    {
        SCOPED_TRACE("the same finger number on another touch screen is another finger");
        TouchGame g;
        g.game->ai = false;
        g.down(1, 100, 100, screen_id);
        g.down(1, 700, 100, screen_id + 1);
        EXPECT_EQ(g.step(), (Vec2i{-10, -10}));
        g.up(1); // on the first screen
        EXPECT_EQ(g.step(), (Vec2i{0, -10}));
    }
    {
        SCOPED_TRACE("two fingers on one side, above and below: both held, as W and S");
        TouchGame g;
        g.down(1, 700, 100);
        g.down(2, 600, 500);
        EXPECT_EQ(g.step(), (Vec2i{0, 0}));
        g.up(2);
        EXPECT_EQ(g.step(), (Vec2i{0, -10}));
    }
    {
        SCOPED_TRACE("a finger seen only moving or lifting, never coming down, plays no side");
        TouchGame g;
        g.move(9, 700, 100);
        EXPECT_EQ(g.step(), (Vec2i{0, 0}));
        g.up(9);
        EXPECT_EQ(g.step(), (Vec2i{0, 0}));
    }
}

// SDL sends a finger-up of its own before a finger it holds comes down
// again, but not for one it has forgotten (its device gone, the event
// dropped): then the same finger comes down with no lifting in between,
// and must be one finger, not its old place held on beside the new one.
TEST(TouchSteering, AFingerDownAgainUnliftedLeavesItsOldPlace)
{
    struct Place {
        int x, y;
    };
    struct Case {
        const char* name;
        Place first, again;
        Vec2i moved; // once down again
        Place slid;  // then slid there
        Vec2i then;  // and after that
    };
    // Finger 2, held on the left above the red middle throughout, is
    // another player's and stays.
    const Case cases[] = {
        {"again on its side, below", {700, 100}, {700, 500}, {-10, 10}, {700, 100}, {-10, -10}},
        {"again on the other side", {700, 100}, {100, 100}, {-10, 0}, {100, 500}, {0, 0}},
        {"again where it was", {700, 100}, {700, 100}, {-10, -10}, {700, 500}, {-10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchGame g;
        g.game->ai = false;
        g.down(2, 100, 100);
        g.down(1, c.first.x, c.first.y);
        EXPECT_EQ(g.step(), (Vec2i{-10, -10}));
        g.down(1, c.again.x, c.again.y); // its lifting lost
        EXPECT_EQ(g.step(), c.moved);
        g.move(1, c.slid.x, c.slid.y);
        EXPECT_EQ(g.step(), c.then) << "the finger slides from where it came down last";
        g.up(1, c.slid.x, c.slid.y);
        EXPECT_EQ(g.step(), (Vec2i{-10, 0})) << "one lifting lets it go, the other player's stays";
        g.up(2, 100, 100);
        EXPECT_EQ(g.step(), (Vec2i{0, 0}));
    }
}

TEST(TouchSteering, KeysPadsAndFingersEitherHolds)
{
    struct Case {
        const char* name;
        std::set<SDL_Scancode> keys;
        int red_y, blue_y; // the fingers' heights, or -1 for none
        Vec2i moved;
    };
    const Case cases[] = {
        {"Up and a finger above: one step", {SDL_SCANCODE_UP}, -1, 100, {0, -10}},
        {"Up and a finger below: both held", {SDL_SCANCODE_UP}, -1, 500, {0, 0}},
        {"Down and a finger in the dead zone", {SDL_SCANCODE_DOWN}, -1, 300, {0, 10}},
        {"W and a finger above: one step", {SDL_SCANCODE_W}, 100, -1, {-10, 0}},
        {"S and a finger above: both held", {SDL_SCANCODE_S}, 100, -1, {0, 0}},
        {"W with a finger on the other side", {SDL_SCANCODE_W}, -1, 500, {-10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchGame g;
        g.game->ai = false;
        g.h.held = c.keys;
        if (c.red_y >= 0)
            g.down(1, 100, c.red_y);
        if (c.blue_y >= 0)
            g.down(2, 700, c.blue_y);
        EXPECT_EQ(g.step(), c.moved);
    }
    {
        SCOPED_TRACE("a pad and a finger");
        TouchGame g;
        VirtualPad pad; // blue
        g.game->frame();
        pad.hold(SDL_CONTROLLER_BUTTON_DPAD_UP);
        g.down(1, 700, 500);
        EXPECT_EQ(g.step(), (Vec2i{0, 0}));
        g.up(1);
        EXPECT_EQ(g.step(), (Vec2i{0, -10}));
    }
}

TEST(TouchTap, ATapOnTheResultScreenIsSpace)
{
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "before the first rally" : "after a rally");
        TouchGame by_key, by_finger;
        by_key.game->playing = by_finger.game->playing = false;
        if (!first) {
            by_key.after_rally();
            by_finger.after_rally();
        }
        push_key(SDLK_SPACE);
        by_key.game->frame();
        by_finger.down(1, 700, 300); // over blue's middle after the reset: it rests
        by_finger.game->frame();
        EXPECT_TRUE(by_finger.game->playing);
        EXPECT_EQ(state_of(*by_finger.game), state_of(*by_key.game));
        EXPECT_EQ(by_finger.game->ball_pos, (Vec2i{385 + 10, 285 + 1})) << "reset, then one step";
    }
    struct Case {
        const char* name;
        std::vector<SDL_Keycode> before, after; // pushed around the tap in one pass
        bool playing, ai;
    };
    const Case cases[] = {
        {"tap, then Return: Return is read in the rally and dropped", {}, {SDLK_RETURN}, true, true},
        {"Return, then tap: both count", {SDLK_RETURN}, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchGame g;
        g.game->playing = false;
        for (SDL_Keycode k : c.before)
            push_key(k);
        g.down(1, 700, 300);
        for (SDL_Keycode k : c.after)
            push_key(k);
        g.game->frame();
        EXPECT_EQ(g.game->playing, c.playing);
        EXPECT_EQ(g.game->ai, c.ai);
        EXPECT_EQ(g.game->ball_pos, (Vec2i{385 + 10, 285 + 1}));
    }
    {
        SCOPED_TRACE("a finger held from the rally onto the result screen: it steers, and is no tap");
        TouchGame g;
        g.down(1, 700, 300);
        g.game->frame();
        g.game->playing = false;
        g.move(1, 700, 500);
        g.game->frame();
        EXPECT_FALSE(g.game->playing);
        EXPECT_EQ(g.game->p2_pos.y, 260);
        g.up(1, 700, 500);
        g.move(2, 100, 100);
        g.up(2, 100, 100);
        g.game->frame();
        EXPECT_FALSE(g.game->playing);
        EXPECT_EQ(g.game->p2_pos.y, 260);
    }
}

TEST(TouchTap, TapsInARallyOnlySteer)
{
    TouchGame g;
    g.game->playing = true;
    g.game->ball_pos = {300, 300};
    for (int i = 0; i < 3; ++i) {
        g.down(1, 700, 300);
        g.game->frame();
        g.up(1, 700, 300);
        g.game->frame();
    }
    EXPECT_TRUE(g.game->playing);
    EXPECT_TRUE(g.game->ai);
    EXPECT_EQ(g.game->ball_pos, (Vec2i{300 + 6 * 10, 300 + 6 * 1})) << "never reset: six frames, six steps";
}

TEST(TouchTap, TheMouseDoesNothingNorTheMouseEventsSDLMakesOfFingers)
{
    for (Uint32 which : {Uint32{SDL_TOUCH_MOUSEID}, Uint32{0}}) {
        SCOPED_TRACE(which == SDL_TOUCH_MOUSEID ? "made of a finger" : "a mouse");
        TouchGame g;
        g.game->playing = false;
        g.game->ai = false;
        const State before = state_of(*g.game);
        for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN}) {
            SDL_Event e{};
            e.type = type;
            if (type == SDL_MOUSEMOTION) {
                e.motion.which = which;
                e.motion.x = 700;
                e.motion.y = 10;
                e.motion.state = SDL_BUTTON_LMASK;
            } else {
                e.button.which = which;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.button.clicks = 1;
                e.button.x = 700;
                e.button.y = 10;
            }
            SDL_PushEvent(&e);
            g.game->frame();
        }
        g.game->frame();
        EXPECT_EQ(state_of(*g.game), before) << "no rally, no steering";
    }
    {
        SCOPED_TRACE("SDL makes no fingers of the mouse's clicks, even when told to");
        SDL_setenv("SDL_MOUSE_TOUCH_EVENTS", "1", 1);
        TouchGame g;
        const SDL_bool on = SDL_GetHintBoolean(SDL_HINT_MOUSE_TOUCH_EVENTS, SDL_TRUE);
        SDL_setenv("SDL_MOUSE_TOUCH_EVENTS", "", 1); // no value: as if never set
        EXPECT_EQ(on, SDL_FALSE);
    }
}

TEST(TouchPlace, AFingerLandsOnThePicturesPixelWhateverTheWindowsSize)
{
    struct Window {
        int w, h;
    };
    // Scaled up twice, fitted into a wider and a taller window (bars
    // beside and above), smaller, and 1:1 with a border of a few pixels.
    const Window windows[] = {{1600, 1200}, {1000, 600}, {800, 1000}, {640, 480}, {810, 606}};
    struct Case {
        int x, y;
        Vec2i moved;
    };
    const Case cases[] = {
        {399, 294, {-10, 0}}, {399, 295, {0, 0}}, {400, 305, {0, 0}}, {400, 306, {0, 10}},
        {0, 306, {10, 0}},    {799, 0, {0, -10}}, {0, 599, {10, 0}},
    };
    for (const Window& win : windows)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << win.w << "x" << win.h << ", picture pixel (" << c.x << ", " << c.y << ")");
            TouchGame g;
            g.game->ai = false;
            g.resize(win.w, win.h);
            g.down(1, c.x, c.y);
            EXPECT_EQ(g.step(), c.moved);
        }
    {
        SCOPED_TRACE("the window resized in the pass that reads the finger");
        TouchGame g;
        g.game->ai = false;
        g.resize(1000, 600, false);
        g.down(1, 399, 294);
        EXPECT_EQ(g.step(), (Vec2i{-10, 0}));
        g.resize(800, 1000, false);
        g.down(2, 400, 306);
        EXPECT_EQ(g.step(), (Vec2i{-10, 10}));
    }
}

TEST(TouchPlace, OnlyATapOnThePictureIsSpaceAFingerOverTheBarsStillSteers)
{
    struct Case {
        const char* name;
        int w, h;
        double x, y; // the window's pixel
        bool tap;
        Vec2i moved; // the frame after, a rally running
    };
    const Case cases[] = {
        {"1000x600, the bar on the left", 1000, 600, 50, 100, false, {-10, 0}},
        {"1000x600, the last pixel of the left bar", 1000, 600, 99, 300, false, {0, 0}},
        {"1000x600, the picture's first column", 1000, 600, 100, 300, true, {0, 0}},
        {"1000x600, the picture's last column", 1000, 600, 899, 300, true, {0, 0}},
        {"1000x600, the bar on the right", 1000, 600, 900, 590, false, {0, 10}},
        {"800x1000, the bar above", 800, 1000, 700, 10, false, {0, -10}},
        {"800x1000, the picture's first row", 800, 1000, 700, 200, true, {0, -10}},
        {"800x1000, the bar below", 800, 1000, 700, 990, false, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchGame g;
        g.game->playing = false;
        g.game->ai = false;
        g.resize(c.w, c.h);
        const SDL_FPoint at = window_point(c.w, c.h, c.x, c.y);
        push_finger(SDL_FINGERDOWN, 1, at.x, at.y);
        g.game->frame();
        EXPECT_EQ(g.game->playing, c.tap);
        g.game->playing = true;
        EXPECT_EQ(g.step(), c.moved);
    }
}
