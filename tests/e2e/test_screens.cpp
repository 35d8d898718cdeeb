// What the player sees: the start screen, a rally, the result screen and its
// labels, checked by pixel regions of real screenshots.
#include "player_view.h"

#include <gtest/gtest.h>

namespace {

auto not_black = [](Rgb c) { return c != black; };
auto neither_black_nor_white = [](Rgb c) { return c != black && c != white; };

// One past the rightmost white pixel in the box: where a label's text ends.
int text_end(const Shot& s, const Box& box)
{
    const auto ink = bounds(s, box, [](Rgb c) { return c == white; });
    return ink ? ink->x + ink->w : box.x;
}

Shot cut(const Shot& s, const Box& box)
{
    Shot part(box.w, box.h);
    for (int y = 0; y < box.h; ++y)
        for (int x = 0; x < box.w; ++x)
            part.set(x, y, s.at(box.x + x, box.y + y));
    return part;
}

// Is the ball's picture drawn with its top-left at one of the places that
// put it over the blob, and nothing else there?
std::optional<Box> ball_drawn_over(const Shot& s, const Box& blob, const ChannelBits& bits)
{
    const Expected& e = Expected::get(bits);
    for (int y = blob.y + blob.h - e.ball.h; y <= blob.y; ++y)
        for (int x = blob.x + blob.w - e.ball.w; x <= blob.x; ++x) {
            const Box at{x, y, e.ball.w, e.ball.h};
            Shot expected = cut(e.court, at);
            draw(expected, e.ball, 0, 0);
            if (differing(cut(s, at), e.quantised(expected), expected.frame(), tolerance(bits)) == 0)
                return at;
        }
    return std::nullopt;
}

// Both paddles sit in the strips at the sides; the ball is looked for between.
constexpr Box left_strip{0, 0, 40, 600};
constexpr Box right_strip{740, 0, 60, 600};
constexpr Box midfield{40, 0, 700, 600};

// The ball's blob in a court frame, if it lies between the paddles and wholly
// inside the window (a ball at the top or bottom edge may be partly outside,
// one at a side of the midfield partly in a paddle's strip).
std::optional<Box> ball_in_midfield(const Shot& s, const ChannelBits& bits)
{
    if (!is_court(s, bits))
        return std::nullopt;
    const auto blob = differing_bounds(s, Expected::get(bits).court, midfield, tolerance(bits));
    if (!blob || blob->y < 15 || blob->y + blob->h > 600 - 15 || blob->x <= midfield.x ||
        blob->x + blob->w >= midfield.x + midfield.w)
        return std::nullopt;
    return blob;
}

bool shows_banner(const Shot& s)
{
    return is_gameover_frame(s) &&
           (count_of(s, banner, pure_red) > 500 || count_of(s, banner, pure_blue) > 500);
}

} // namespace

TEST_P(PlayerViewOn, StartScreenShowsTheInstructionsThePictureAndBothLabels)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const Expected& e = expected();
    // Black but for the texts, and the picture drawn whole, centred on (400, 370); no banner.
    // Only a still screen is judged: a picture drawn wrong never shows.
    const auto shot = wait_for_still(
        "start",
        [&](const Shot& s) {
            return is_gameover_frame(s) &&
                   differing_outside(s, e.start_art, {instructions, robot_label, speed_label}, tolerance()) ==
                       0;
        },
        "the start screen, black but for the texts and the picture drawn whole");
    ASSERT_TRUE(shot);

    // Three lines of text from x 100, 30 apart.
    for (int line = 0; line < 3; ++line)
        EXPECT_GT(count_of(*shot, {100, 20 + 30 * line + 15, 700, 14}, white), 300) << "line " << line + 1;
    const auto text = bounds(*shot, instructions, not_black);
    ASSERT_TRUE(text);
    EXPECT_LE(text->x, 104) << "the lines start at x 100";
    EXPECT_LE(text->y, 30);

    // On one line at y 550: the robot label from x 200, the speed label from x 400.
    const auto robot = bounds(*shot, robot_label, not_black);
    const auto speed = bounds(*shot, speed_label, not_black);
    ASSERT_TRUE(robot) << "no robot label";
    ASSERT_TRUE(speed) << "no speed label";
    EXPECT_LE(robot->x, 204);
    EXPECT_LE(speed->x, 404);
    EXPECT_LE(robot->y, 560);
    EXPECT_EQ(robot->y, speed->y) << "the labels share a line";

    // Plain white text, without anti-aliasing.
    for (const Box& box : {instructions, robot_label, speed_label})
        EXPECT_EQ(count(*shot, box, neither_black_nor_white), 0) << box;
}

TEST_P(PlayerViewOn, RallyShowsTheCourtBothPaddlesAndAMovingBall)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    // With the robot off and no key held, both paddles stay where the rally
    // puts them, however long the screenshots take.
    x->press("Return");
    x->press("space");
    // A screenshot may catch the window mid-present, the ball half where it
    // was and half where it goes: the ball must be drawn whole, between the
    // paddles, in a screenshot taken between two presents, which the polling
    // waits for. A ball drawn wrong never is, and the wait fails.
    const auto whole_ball = [this](const Shot& s) -> std::optional<Box> {
        const auto blob = ball_in_midfield(s, bits);
        if (!blob || blob->w > 15 || blob->h > 15 || !ball_drawn_over(s, *blob, bits))
            return std::nullopt;
        return blob;
    };
    const auto rally = wait_for(
        "rally", [&](const Shot& s) { return whole_ball(s).has_value(); },
        "a rally frame with the ball drawn whole between the paddles");
    ASSERT_TRUE(rally);
    const Expected& e = expected();

    // The background, with the red paddle at (10, 250) and the blue one at
    // (760, 250), and nothing else near the sides.
    EXPECT_EQ(differing(*rally, e.court, left_strip, tolerance()), 0);
    EXPECT_EQ(differing(*rally, e.court, right_strip, tolerance()), 0);
    EXPECT_GT(count(*rally, red_paddle, [](Rgb c) { return c.r > c.g + 80 && c.r > c.b + 80; }), 700);
    EXPECT_GT(count(*rally, blue_paddle, [](Rgb c) { return c.b > c.r + 80 && c.b > c.g + 50; }), 700);

    // It moves.
    const Box blob = *whole_ball(*rally);
    const auto later = wait_for(
        "rally-later",
        [&](const Shot& s) {
            const auto b = whole_ball(s);
            return b && (b->x != blob.x || b->y != blob.y);
        },
        "the ball, drawn whole, to move");
    ASSERT_TRUE(later);
    EXPECT_EQ(differing(*later, e.court, left_strip, tolerance()), 0);
    EXPECT_EQ(differing(*later, e.court, right_strip, tolerance()), 0);
}

TEST_P(PlayerViewOn, ResultScreenShowsTheWinnersBannerWhenTheOtherPaddleDodges)
{
    struct Ending {
        const char* name;
        bool robot_off; // so that the W key steers the red paddle
        const char* dodge;
        Rgb colour, other;
    };
    // The ball starts towards the blue paddle, so a dodging blue paddle
    // loses at once; the red one loses after the blue paddle's return.
    const Ending endings[] = {
        {"player-1-wins", false, "Down", pure_red, pure_blue},
        {"player-2-wins", true, "w", pure_blue, pure_red},
    };
    for (const Ending& end : endings) {
        SCOPED_TRACE(end.name);
        case_name = end.name;
        ASSERT_NO_FATAL_FAILURE(start());
        const auto before = wait_for_still("start", is_gameover_frame, "the start screen");
        ASSERT_TRUE(before);
        if (end.robot_off)
            x->press("Return");
        // Held from before the rally: the paddle leaves the ball's way from its first frame.
        x->key_down(end.dodge);
        x->press("space");
        const auto result = wait_for_still("result", shows_banner, "the result screen with a banner");
        x->key_up(end.dodge);
        ASSERT_TRUE(result);

        EXPECT_GT(count_of(*result, banner, end.colour), 1500);
        EXPECT_EQ(count_of(*result, banner, end.other), 0);
        const auto ink = bounds(*result, banner, [&](Rgb c) { return c == end.colour; });
        ASSERT_TRUE(ink);
        EXPECT_NEAR(ink->x + ink->w / 2, 400, 6) << "centred on x 400: " << *ink;
        EXPECT_NEAR(ink->y + ink->h / 2, 160, 12) << "centred on y 160: " << *ink;
        EXPECT_GT(ink->w, 300) << "a 72-point line";

        // Otherwise the start screen: instructions, picture, labels; the speed unchanged.
        EXPECT_EQ(differing_outside(*result, expected().start_art,
                                    {instructions, banner, robot_label, speed_label}, tolerance()),
                  0);
        EXPECT_EQ(differing(*result, *before, instructions), 0);
        EXPECT_EQ(differing(*result, *before, speed_label), 0) << "Speed 10 both times";
        stop();
    }
}

TEST_P(PlayerViewOn, ResultScreenLabelsFollowReturnUpAndDown)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for("start", is_gameover_frame, "the start screen"));
    x->key_down("Down");
    x->press("space");
    const auto result = wait_for_still("result", shows_banner, "the result screen");
    x->key_up("Down");
    ASSERT_TRUE(result);
    const Shot base = grab("result-keys-released"); // "Robot ON", "Speed 10"
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(differing(base, *result, base.frame()), 0) << "the result screen should be still";

    auto robot_changed = [&](const Shot& s) { return differing(s, base, robot_label) > 0; };
    auto robot_back = [&](const Shot& s) { return differing(s, base, robot_label) == 0; };
    auto speed_changed = [&](const Shot& s) { return differing(s, base, speed_label) > 0; };
    auto speed_back = [&](const Shot& s) { return differing(s, base, speed_label) == 0; };

    x->press("Return");
    const auto off = wait_for_still("robot-off", robot_changed, "the robot label to change after Return");
    ASSERT_TRUE(off);
    EXPECT_GT(text_end(*off, robot_label), text_end(base, robot_label)) << "\"Robot OFF\" is longer";
    EXPECT_EQ(differing(*off, base, speed_label), 0);
    x->press("Return");
    ASSERT_TRUE(wait_for("robot-on", robot_back, "\"Robot ON\" again after a second Return"));

    x->press("Up");
    const auto faster = wait_for_still("speed-up", speed_changed, "the speed label to change after Up");
    ASSERT_TRUE(faster);
    EXPECT_EQ(differing(*faster, base, robot_label), 0);
    // Up from 10 gives another two-digit number; Down twice, one digit.
    EXPECT_NEAR(text_end(*faster, speed_label), text_end(base, speed_label), 8);
    x->press("Down");
    ASSERT_TRUE(wait_for("speed-back", speed_back, "\"Speed 10\" again after Down"));
    x->press("Down");
    const auto slower = wait_for_still("speed-down", speed_changed, "the speed label to change after Down");
    ASSERT_TRUE(slower);
    EXPECT_LT(text_end(*slower, speed_label), text_end(base, speed_label) - 12) << "one digit fewer";
}

// Plain X at the three depths screens have, Wayland without X, with and
// without libdecor's title bar, the Windows build under Wine and the arm64
// build under qemu-user.
INSTANTIATE_TEST_SUITE_P(Desktops, PlayerViewOn,
                         ::testing::ValuesIn(and_arm64(and_wine(and_gtk_title_bar(
                             {DesktopKind::x11, DesktopKind::x11_16_bits, DesktopKind::x11_30_bits,
                              DesktopKind::wayland, DesktopKind::wayland_undecorated})))),
                         desktop_name);
