// The game pads, through SDL's own game controller code on its virtual
// joystick driver: the result screen's buttons, steering and hot-plugging.
#include "harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using Button = SDL_GameControllerButton;

// A started game with `n` pads plugged in one after the other, each seen by
// an event pass of its own: the first plays blue, the second red.
struct PadGame {
    Harness h;
    std::unique_ptr<Game> game = h.start();
    std::vector<std::unique_ptr<VirtualPad>> pads; // after the game: they go first

    explicit PadGame(int n)
    {
        for (int i = 0; i < n; ++i)
            plug();
    }
    VirtualPad& plug()
    {
        pads.push_back(std::make_unique<VirtualPad>());
        game->frame();
        return *pads.back();
    }
    VirtualPad& blue() { return *pads.at(0); }
    VirtualPad& red() { return *pads.at(1); }

    // The result screen of a rally that ended on the right at vx 10, drawn
    // once, so that the speed buttons work.
    void after_rally()
    {
        game->ball_rec = Rect{795, 300, 15, 15};
        game->ball_accelaration = {10, 4};
        game->frame();
        ASSERT_EQ(game->winner, 1);
    }

    // A frame with the ball in the right half moving right, so that the
    // robot rests: how far each paddle moved.
    Vec2i step()
    {
        game->ball_pos = {500, 200};
        game->ball_accelaration = {10, 1};
        game->p1_pos = {10, 250};
        game->p2_pos = {760, 250};
        game->frame();
        return {game->p1_pos.y - 250, game->p2_pos.y - 250};
    }
};

// One press: down in one event pass, up in the next.
void press(Game& game, VirtualPad& pad, Button button)
{
    pad.hold(button);
    game.frame();
    pad.release(button);
    game.frame();
}

} // namespace

TEST(PadResultScreen, EachMappedButtonIsItsKeyFromEitherPadAndOthersDoNothing)
{
    struct Case {
        Button button;
        bool playing, ai;
        int vx;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, true, true, 10},
        {SDL_CONTROLLER_BUTTON_START, true, true, 10},
        {SDL_CONTROLLER_BUTTON_Y, false, false, 10},
        {SDL_CONTROLLER_BUTTON_BACK, false, false, 10},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, false, true, 11},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, false, true, 9},
        {SDL_CONTROLLER_BUTTON_B, false, true, 10},
        {SDL_CONTROLLER_BUTTON_X, false, true, 10},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false, true, 10},
    };
    for (int side : {2, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (side == 2 ? "blue" : "red") << " pad, "
                                              << SDL_GameControllerGetStringForButton(c.button));
            PadGame g(2);
            g.after_rally();
            VirtualPad& pad = side == 2 ? g.blue() : g.red();
            pad.hold(c.button);
            g.game->frame();
            EXPECT_EQ(g.game->playing, c.playing);
            EXPECT_EQ(g.game->ai, c.ai);
            EXPECT_EQ(g.game->ball_accelaration.x, c.vx);
            if (c.playing) {
                EXPECT_EQ(g.game->ball_pos, (Vec2i{385 + 10, 285 + 1})) << "reset, then one step";
            }
        }
}

TEST(PadResultScreen, OneStepAPressNoRepeatAndNothingBeforeTheFirstRally)
{
    {
        SCOPED_TRACE("before the first rally the speed waits, as for the arrow keys");
        PadGame g(1);
        for (int i = 0; i < 3; ++i) {
            press(*g.game, g.blue(), SDL_CONTROLLER_BUTTON_DPAD_UP);
            press(*g.game, g.blue(), SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        }
        press(*g.game, g.blue(), SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        EXPECT_EQ(g.game->ball_accelaration.x, 10);
    }
    {
        SCOPED_TRACE("held for 30 frames: one step; each new press one more");
        PadGame g(1);
        g.after_rally();
        g.blue().hold(SDL_CONTROLLER_BUTTON_DPAD_UP);
        for (int i = 0; i < 30; ++i)
            g.game->frame();
        EXPECT_EQ(g.game->ball_accelaration.x, 11);
        g.blue().release(SDL_CONTROLLER_BUTTON_DPAD_UP);
        g.game->frame();
        press(*g.game, g.blue(), SDL_CONTROLLER_BUTTON_DPAD_UP);
        press(*g.game, g.blue(), SDL_CONTROLLER_BUTTON_DPAD_UP);
        EXPECT_EQ(g.game->ball_accelaration.x, 13);
        g.blue().hold(SDL_CONTROLLER_BUTTON_Y);
        for (int i = 0; i < 5; ++i)
            g.game->frame();
        EXPECT_FALSE(g.game->ai) << "toggled once, not every frame";
    }
}

TEST(PadResultScreen, EachPressIsJudgedByPlayingAsItIsRead)
{
    struct Case {
        const char* name;
        std::vector<Button> buttons; // down in one event pass, in SDL's order
        SDL_Keycode key;             // pushed before the pad is read, or 0
        bool playing, ai;
    };
    const Case cases[] = {
        {"south then north: north is read in the rally and dropped",
         {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_Y},
         0,
         true,
         true},
        {"Back then Start: both count",
         {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START},
         0,
         true,
         false},
        {"Space on the keyboard, then north: dropped", {SDL_CONTROLLER_BUTTON_Y}, SDLK_SPACE, true, true},
        {"Return on the keyboard, then south: both count",
         {SDL_CONTROLLER_BUTTON_A},
         SDLK_RETURN,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadGame g(1);
        for (Button b : c.buttons)
            g.blue().hold(b);
        if (c.key != 0)
            push_key(c.key);
        g.game->frame();
        EXPECT_EQ(g.game->playing, c.playing);
        EXPECT_EQ(g.game->ai, c.ai);
    }
    {
        SCOPED_TRACE("in a rally every button is dropped");
        PadGame g(1);
        g.game->playing = true;
        g.game->ball_pos = {300, 300};
        for (Button b : {SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_A})
            press(*g.game, g.blue(), b);
        EXPECT_TRUE(g.game->ai);
        EXPECT_EQ(g.game->ball_pos, (Vec2i{300 + 6 * 10, 300 + 6 * 1}))
            << "never reset: six frames, six steps";
    }
}

TEST(PadSteering, DpadAndStickForBothSidesBeyondTheDeadZone)
{
    struct Case {
        const char* name;
        Button button; // held, or INVALID
        Sint16 stick;  // the left stick's y
        int dy;
    };
    const Case cases[] = {
        {"d-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, -10},
        {"d-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 10},
        {"stick up past the dead zone", SDL_CONTROLLER_BUTTON_INVALID, -8193, -10},
        {"stick down past the dead zone", SDL_CONTROLLER_BUTTON_INVALID, 8193, 10},
        {"stick up at the dead zone's edge", SDL_CONTROLLER_BUTTON_INVALID, -8192, 0},
        {"stick down at the dead zone's edge", SDL_CONTROLLER_BUTTON_INVALID, 8192, 0},
        {"stick all the way up", SDL_CONTROLLER_BUTTON_INVALID, -32768, -10},
        {"stick all the way down", SDL_CONTROLLER_BUTTON_INVALID, 32767, 10},
        {"d-pad up, stick down: both held", SDL_CONTROLLER_BUTTON_DPAD_UP, 20000, 0},
        {"a face button steers nothing", SDL_CONTROLLER_BUTTON_A, 0, 0},
    };
    for (bool rally : {false, true})
        for (int side : {2, 1})
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << (side == 2 ? "blue pad, " : "red pad, ") << c.name
                                                  << (rally ? ", in a rally" : ", on the result screen"));
                PadGame g(2);
                g.game->ai = false;
                g.game->playing = rally;
                VirtualPad& pad = side == 2 ? g.blue() : g.red();
                if (c.button != SDL_CONTROLLER_BUTTON_INVALID)
                    pad.hold(c.button);
                pad.stick_y(c.stick);
                const Vec2i moved = g.step();
                EXPECT_EQ(moved, (side == 2 ? Vec2i{0, c.dy} : Vec2i{c.dy, 0}));
            }
}

TEST(PadSteering, KeyboardAndPadEitherHoldsAndTheRobotIgnoresTheRedPad)
{
    struct Case {
        const char* name;
        bool ai;
        std::set<SDL_Scancode> keys;
        Button blue, red; // held, or INVALID
        Vec2i moved;      // paddle 1, paddle 2
    };
    const Button none = SDL_CONTROLLER_BUTTON_INVALID, up = SDL_CONTROLLER_BUTTON_DPAD_UP,
                 down = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    const Case cases[] = {
        {"Up key and blue up: one step", false, {SDL_SCANCODE_UP}, up, none, {0, -10}},
        {"Up key and blue down: both held", false, {SDL_SCANCODE_UP}, down, none, {0, 0}},
        {"Down key, blue idle", false, {SDL_SCANCODE_DOWN}, none, none, {0, 10}},
        {"W and red up: one step", false, {SDL_SCANCODE_W}, none, up, {-10, 0}},
        {"S and red up: both held", false, {SDL_SCANCODE_S}, none, up, {0, 0}},
        {"robot on: red pad ignored", true, {}, none, down, {0, 0}},
        {"robot on: red pad and W ignored, blue steers", true, {SDL_SCANCODE_W}, up, up, {0, -10}},
        {"robot off: the pads play each other", false, {}, down, up, {-10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadGame g(2);
        g.game->ai = c.ai;
        g.h.held = c.keys;
        if (c.blue != none)
            g.blue().hold(c.blue);
        if (c.red != none)
            g.red().hold(c.red);
        EXPECT_EQ(g.step(), c.moved);
    }
    {
        SCOPED_TRACE("robot on, the ball coming: the robot steers, whatever the red pad holds");
        PadGame g(2);
        g.red().hold(SDL_CONTROLLER_BUTTON_DPAD_UP);
        g.game->ball_pos = {300, 200};
        g.game->ball_accelaration = {-10, 1};
        g.game->p1_pos = {10, 175};
        g.game->frame();
        EXPECT_EQ(g.game->p1_pos.y, 185);
    }
}

TEST(PadHotPlug, SidesGoByConnectionOrderAndShowOnTheLights)
{
    PadGame g(3);
    EXPECT_EQ(g.pads[0]->light(), 1) << "first pad: blue, player 2";
    EXPECT_EQ(g.pads[1]->light(), 0) << "second pad: red, player 1";
    EXPECT_EQ(g.pads[2]->light(), -1) << "third pad: no side, no light";
    g.game->ai = false;
    g.pads[2]->hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(g.step(), (Vec2i{0, 0})) << "the third pad steers nothing";
    g.pads[2]->release(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    g.after_rally();
    for (Button b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_DPAD_UP})
        press(*g.game, *g.pads[2], b);
    EXPECT_FALSE(g.game->playing) << "nor does it play on the result screen";
    EXPECT_FALSE(g.game->ai);
    EXPECT_EQ(g.game->ball_accelaration.x, 10);
}

TEST(PadHotPlug, PadsPluggedInBeforeStartUpTakeOneSideEach)
{
    // SDL announces pads it finds while starting up; each must count once.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    auto first = std::make_unique<VirtualPad>();
    auto second = std::make_unique<VirtualPad>();
    Harness h;
    auto game = h.start();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK); // the game holds it now
    game->frame();
    game->frame();
    EXPECT_EQ(first->light(), 1);
    EXPECT_EQ(second->light(), 0);
    game->ai = false;
    second->hold(SDL_CONTROLLER_BUTTON_DPAD_UP);
    first->hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    game->p1_pos = {10, 250};
    game->p2_pos = {760, 250};
    game->frame();
    EXPECT_EQ(game->p1_pos.y, 240);
    EXPECT_EQ(game->p2_pos.y, 260);
    first.reset();
    second.reset();
}

TEST(PadHotPlug, APadAnnouncedAgainKeepsItsOneSide)
{
    PadGame g(1);
    SDL_Event again{};
    again.type = SDL_CONTROLLERDEVICEADDED;
    again.cdevice.type = SDL_CONTROLLERDEVICEADDED;
    again.cdevice.which = 0; // the device index of the one pad
    SDL_PushEvent(&again);
    g.game->frame();
    VirtualPad& second = g.plug();
    EXPECT_EQ(g.blue().light(), 1);
    EXPECT_EQ(second.light(), 0) << "red is still free";
    g.game->ai = false;
    second.hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(g.step(), (Vec2i{10, 0}));
}

TEST(PadHotPlug, AnUnpluggedPadLetsGoAtOnceAndItsSideGoesToTheNextPadThatConnects)
{
    PadGame g(3);
    g.game->ai = false;
    g.game->playing = true;
    g.game->ball_pos = {300, 300};
    g.game->ball_accelaration = {10, 0};
    g.blue().hold(SDL_CONTROLLER_BUTTON_DPAD_UP);
    g.red().stick_y(-30000);
    g.game->frame();
    const int p1 = g.game->p1_pos.y, p2 = g.game->p2_pos.y;
    ASSERT_EQ(p2, 250 - 10);
    ASSERT_EQ(p1, 250 - 10);

    g.blue().unplug(); // mid-rally, the button still held
    g.game->frame();
    EXPECT_TRUE(g.game->playing);
    EXPECT_EQ(g.game->p2_pos.y, p2) << "let go in the frame that saw it go";
    EXPECT_EQ(g.game->p1_pos.y, p1 - 10) << "red plays on";

    g.pads[2]->hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    g.game->frame();
    EXPECT_EQ(g.game->p2_pos.y, p2) << "a pad that was waiting does not take the side";
    EXPECT_EQ(g.pads[2]->light(), -1);

    VirtualPad& fourth = g.plug(); // reconnected, as a new device
    EXPECT_EQ(fourth.light(), 1) << "blue, the free side";
    fourth.hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const int before = g.game->p2_pos.y;
    g.game->frame();
    EXPECT_EQ(g.game->p2_pos.y, before + 10);

    g.red().unplug();
    g.game->frame();
    const int red_left = g.game->p1_pos.y;
    g.game->frame();
    EXPECT_EQ(g.game->p1_pos.y, red_left) << "red let go";
    VirtualPad& fifth = g.plug();
    EXPECT_EQ(fifth.light(), 0) << "red, the one side free";
    fifth.stick_y(30000);
    const int from = g.game->p1_pos.y;
    g.game->frame();
    EXPECT_EQ(g.game->p1_pos.y, from + 10);
    EXPECT_EQ(g.pads[2]->light(), -1) << "the waiting pad still waits";
}

TEST(PadHotPlug, APadUnpluggedOnTheResultScreenAndPluggedBackPlaysAgain)
{
    PadGame g(1);
    g.after_rally();
    g.blue().hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    g.game->frame();
    EXPECT_EQ(g.game->ball_accelaration.x, 9);
    g.blue().unplug();
    g.game->frame();
    VirtualPad& again = g.plug();
    EXPECT_EQ(again.light(), 1);
    press(*g.game, again, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(g.game->playing);
    EXPECT_EQ(g.game->ball_accelaration.x, 9);
}

TEST(PadPlay, ALonePlayerStartsPlaysAndSetsUpRalliesWithOnePad)
{
    PadGame g(1);
    VirtualPad& pad = g.blue();
    press(*g.game, pad, SDL_CONTROLLER_BUTTON_START);
    ASSERT_TRUE(g.game->playing);
    pad.stick_y(32767);
    for (int i = 0; i < 5; ++i)
        g.game->frame();
    EXPECT_EQ(g.game->p2_pos.y, 250 + 10 * 5) << "five frames with the stick down";
    pad.stick_y(0);
    g.game->ball_accelaration.x = 10;
    g.game->ball_pos = {790, 300}; // past the blue paddle
    g.game->frame();
    g.game->frame(); // the result drawn
    ASSERT_FALSE(g.game->playing);
    ASSERT_EQ(g.game->winner, 1);
    for (int i = 0; i < 3; ++i)
        press(*g.game, pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    press(*g.game, pad, SDL_CONTROLLER_BUTTON_Y);
    EXPECT_EQ(g.game->ball_accelaration.x, 13);
    EXPECT_FALSE(g.game->ai);
    press(*g.game, pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(g.game->playing);
    EXPECT_EQ(g.game->ball_accelaration.x, 13) << "the next rally at the speed set, towards the same side";
}
