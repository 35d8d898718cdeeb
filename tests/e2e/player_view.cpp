#include "player_view.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

RunningGame::RunningGame(const Prepare& prepare) : RunningGame(desktop(DesktopKind::x11).game_env(), prepare)
{
}

RunningGame::RunningGame(const std::vector<std::string>& env, const Prepare& prepare)
{
    start_native(env, prepare, {VANTU_BINARY});
}

void RunningGame::start_native(const std::vector<std::string>& env, const Prepare& prepare,
                               const std::vector<std::string>& argv)
{
    const fs::path assets = fs::path(folder_.path()) / "assets";
    fs::copy(VANTU_ASSETS, assets);
    if (prepare)
        prepare(assets);
    Launch launch;
    launch.argv = argv;
    launch.dir = folder_.path();
    launch.env = env;
    process_ = std::make_unique<Child>(launch);
}

RunningGame::RunningGame(const Desktop& on, const std::vector<std::string>& env, const Prepare& prepare,
                         const std::string& program, const std::vector<std::string>& launcher)
{
    if (on.arm64()) {
        start_native(env, prepare, arm64_command(program.empty() ? VANTU_ARM64_GAME : program));
        return;
    }
    if (!on.wine()) {
        start_native(env, prepare, {VANTU_BINARY});
        return;
    }
    wine_prefix_ = on.wine_prefix();
    const fs::path folder = folder_.path();
    fs::copy(on.windows_game(), folder, fs::copy_options::recursive);
    std::string exe = "vantu.exe";
    if (!program.empty()) {
        exe = fs::path(program).filename().string();
        fs::copy_file(program, folder / exe);
    }
    if (prepare)
        prepare(folder / "assets");
    Launch launch;
    launch.argv = launcher;
    launch.argv.insert(launch.argv.end(), {"wine", exe});
    launch.dir = folder_.path();
    launch.env = env;
    process_ = std::make_unique<Child>(launch);
}

RunningGame::~RunningGame()
{
    process_.reset(); // kills it if it still runs
    if (!wine_prefix_.empty()) {
        try {
            wait_for_wineserver(wine_prefix_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

const Expected& Expected::get(const ChannelBits& bits)
{
    static std::map<std::tuple<int, int, int>, Expected> formats;
    const auto key = std::make_tuple(bits.r, bits.g, bits.b);
    if (const auto found = formats.find(key); found != formats.end())
        return found->second;
    static const Expected full = [] {
        Expected e;
        const std::string dir = VANTU_ASSETS;
        e.background = load_picture(dir + "/background.jpg");
        e.red = load_picture(dir + "/red.png");
        e.blue = load_picture(dir + "/blue.png");
        e.ball = load_picture(dir + "/ball.png");
        e.zorvi = load_picture(dir + "/zorvi.png");
        e.zorvi_box = {400 - e.zorvi.w / 2, 370 - e.zorvi.h / 2, e.zorvi.w, e.zorvi.h};
        e.start_art = Shot(800, 600);
        draw(e.start_art, e.zorvi, e.zorvi_box.x, e.zorvi_box.y);
        e.court = opaque(e.background);
        draw(e.court, e.red, red_paddle.x, red_paddle.y);
        draw(e.court, e.blue, blue_paddle.x, blue_paddle.y);
        return e;
    }();
    Expected e = full;
    e.bits = bits;
    e.start_art = e.quantised(full.start_art);
    e.court = e.quantised(full.court);
    return formats.emplace(key, std::move(e)).first->second;
}

int tolerance(const ChannelBits& bits)
{
    const int fewest = std::min({bits.r, bits.g, bits.b});
    if (fewest >= 8)
        return 3;
    // Onto 16-bit pixels SDL blends with 5 bits of alpha: two steps off at soft edges.
    return 2 * (255 / ((1 << fewest) - 1)) + 1;
}
bool is_gameover_frame(const Shot& s)
{
    return count_of(s, {0, 0, 100, 20}, black) == 100 * 20 && count_of(s, instructions, white) > 500;
}

bool is_court(const Shot& s, const ChannelBits& bits)
{
    return differing(s, Expected::get(bits).court, {0, 0, 100, 20}, tolerance(bits)) == 0;
}

std::optional<Box> ball_blob(const Shot& s, const ChannelBits& bits)
{
    return differing_bounds(s, Expected::get(bits).court, s.frame(), tolerance(bits));
}

void PlayerView::SetUp()
{
    if (on == nullptr)
        on = &desktop(DesktopKind::x11);
    x = std::make_unique<XClient>(on->x_display());
    bits = x->channel_bits();
    window_width = static_cast<int>(800 * on->scale());
    window_height = static_cast<int>(600 * on->scale());
}

void PlayerViewOn::SetUp()
{
    try {
        on = &desktop(GetParam());
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    PlayerView::SetUp();
}

std::string desktop_name(const ::testing::TestParamInfo<DesktopKind>& info)
{
    return name_of(info.param);
}

const std::string& PlayerView::program() const
{
    return on->arm64() ? arm64_program : windows_program;
}

void PlayerView::start(const RunningGame::Prepare& prepare)
{
    stop();
    std::vector<std::string> env = on->game_env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    if (on->wayland()) {
        // weston puts a new window's own surface at random below its panel,
        // leaving libdecor's title bar above that surface out of account: about
        // one start in four the bar lies under the panel. Such a window is
        // started again, as a player would move it.
        constexpr int most_starts = 8;
        for (int started = 1;; ++started) {
            game = std::make_unique<RunningGame>(*on, env, prepare, program(), wine_launcher);
            misplaced_ = false;
            find_picture(started < most_starts);
            if (!misplaced_)
                return;
            stop();
        }
    }
    game = std::make_unique<RunningGame>(*on, env, prepare, program(), wine_launcher);
    const long pid = game->process().pid();
    const auto give_up = std::chrono::steady_clock::now() + patience;
    std::string seen;
    for (;;) {
        std::ostringstream captions;
        for (const WindowInfo& w : x->windows()) {
            captions << " \"" << w.caption << "\"";
            // An earlier game's window may linger while the server notices its end.
            if (w.caption == "Vantu" && w.viewable && (w.pid == 0 || w.pid == pid)) {
                window = w;
                break;
            }
        }
        seen = captions.str();
        if (window.id != 0)
            break;
        if (!game->process().running())
            FAIL() << "the game ended before its window appeared (" << game->process().how() << "); stderr:\n"
                   << game->process().err();
        if (std::chrono::steady_clock::now() > give_up)
            FAIL() << "no window captioned \"Vantu\" appeared within " << patience.count()
                   << " s; windows seen:" << (seen.empty() ? " none" : seen) << "\nstderr:\n"
                   << game->process().err();
        std::this_thread::sleep_for(10ms);
    }
    if (window_width > 0) {
        EXPECT_EQ(window.width, window_width);
        EXPECT_EQ(window.height, window_height);
    }
    if (!on->managed()) {
        // Nobody else hands out the keyboard focus.
        x->focus(window.id);
        return;
    }
    // The manager's part, as for any new window.
    while (x->focused() != window.id) {
        if (std::chrono::steady_clock::now() > give_up)
            FAIL() << "the window manager did not focus the game's window within " << patience.count()
                   << " s";
        std::this_thread::sleep_for(10ms);
    }
}

namespace {

constexpr int least_title_height = 16;

// Where in `s` the start screen's 800x600 lie, found by its art: black
// but for the texts and the picture in the middle; at a whole `scale`, in
// blocks of that side, each read by its top left pixel.
std::optional<Box> find_start_screen(const Shot& s, const Expected& e, int tolerance, int scale)
{
    // A few pixels of the picture and of the black around it rule out
    // nearly every place at once; the rest are compared whole.
    std::vector<std::pair<int, int>> probes;
    for (int y = e.zorvi_box.y; y < e.zorvi_box.y + e.zorvi_box.h; y += 7)
        for (int x = e.zorvi_box.x; x < e.zorvi_box.x + e.zorvi_box.w; x += 7)
            if (e.start_art.at(x, y) != black)
                probes.emplace_back(x, y);
    for (const auto& corner : {std::make_pair(0, 0), std::make_pair(799, 0), std::make_pair(0, 599),
                               std::make_pair(799, 599), std::make_pair(50, 300), std::make_pair(750, 300)})
        probes.push_back(corner);
    auto near = [&](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    };
    const int k = scale;
    for (int y0 = 0; y0 + 600 * k <= s.height(); ++y0)
        for (int x0 = 0; x0 + 800 * k <= s.width(); ++x0) {
            bool fits = true;
            for (auto p = probes.begin(); fits && p != probes.end(); ++p)
                fits = near(s.at(x0 + p->first * k, y0 + p->second * k), e.start_art.at(p->first, p->second));
            if (!fits)
                continue;
            Shot part(800, 600);
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x)
                    part.set(x, y, s.at(x0 + x * k, y0 + y * k));
            if (differing_outside(part, e.start_art, {instructions, robot_label, speed_label}, tolerance) ==
                    0 &&
                count_of(part, instructions, white) > 500)
                return Box{x0, y0, 800 * k, 600 * k};
        }
    return std::nullopt;
}

} // namespace

void PlayerView::find_picture(bool may_start_again)
{
    // The compositor places a new window where it likes within its output,
    // below a title bar if libdecor draws one; the start screen shows where.
    window = x->info(on->compositor_window());
    const auto give_up = std::chrono::steady_clock::now() + patience;
    auto exposed = std::chrono::steady_clock::time_point{};
    for (;;) {
        const Shot s = x->grab(window.id);
        const int scale = static_cast<int>(on->scale());
        const auto found = s.empty() ? std::nullopt : find_start_screen(s, expected(), tolerance(), scale);
        const bool late = std::chrono::steady_clock::now() > give_up;
        const bool bar_missing = found && !decorations_drawn(s, *found);
        // libdecor 0.1.1 damages a redrawn decoration only after committing
        // it, so when its parts move to a denser output only what their old
        // size covered is repainted, until they are next drawn (focus
        // changes, say). Its buffers are right: weston repaints from them
        // all when its window is exposed.
        if (bar_missing && std::chrono::steady_clock::now() - exposed > std::chrono::milliseconds(200)) {
            x->expose(window.id);
            exposed = std::chrono::steady_clock::now();
        }
        // No room for a whole title bar between the panel and the picture.
        if (bar_missing && may_start_again &&
            found->y < (Desktop::panel_height + least_title_height) * scale) {
            misplaced_ = true;
            return;
        }
        // libdecor commits the title bar in its own time, after the game's frame.
        if (found && (late || !bar_missing)) {
            picture = *found;
            keep("output", s);
            check_decorations(s);
            return;
        }
        if (!game->process().running())
            FAIL() << "the game ended before it showed its start screen (" << game->process().how()
                   << "); stderr:\n"
                   << game->process().err();
        if (late) {
            if (!s.empty())
                keep("output", s);
            FAIL() << "no start screen appeared in the compositor's output within " << patience.count()
                   << " s"
                   << (scale == 1 ? "" : " in whole blocks of " + std::to_string(scale) + " pixels a side")
                   << "; stderr:\n"
                   << game->process().err();
        }
        std::this_thread::sleep_for(10ms);
    }
}

namespace {

// The rows right above `picture` whose colour at their left end changes
// from the one below by a shade at most: a flat bar (libdecor's cairo
// plugin) or a gradient (GTK's), up to where the shadow or the compositor's
// background begins.
Box bar_above(const Shot& s, const Box& picture)
{
    if (picture.y == 0)
        return {picture.x, 0, picture.w, 0};
    const auto shade = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
    };
    int top = picture.y - 1;
    while (top > 0 && shade(s.at(picture.x + 1, top - 1), s.at(picture.x + 1, top)))
        --top;
    return {picture.x, top, picture.w, picture.y - top};
}

} // namespace

bool PlayerView::decorations_drawn(const Shot& s, const Box& at) const
{
    if (!on->decorated())
        return true;
    const Box bar = bar_above(s, at);
    return bar.h >= least_title_height && count_of(s, bar, Desktop::compositor_background) == 0;
}

void PlayerView::check_decorations(const Shot& s)
{
    const Rgb background = Desktop::compositor_background;
    const auto drawn = bounds(s, s.frame(), [&](Rgb c) { return c != background; });
    if (!on->decorated()) {
        // The game draws nothing beyond its window, and nobody adds to it.
        EXPECT_EQ(count_of(s, picture, background), 0);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->x, picture.x) << "drawn: " << *drawn << ", the picture: " << picture;
        EXPECT_EQ(drawn->y, picture.y) << "drawn: " << *drawn << ", the picture: " << picture;
        EXPECT_EQ(drawn->w, picture.w) << "drawn: " << *drawn << ", the picture: " << picture;
        EXPECT_EQ(drawn->h, picture.h) << "drawn: " << *drawn << ", the picture: " << picture;
        return;
    }
    // A bar as wide as the picture right above it, of one colour at its
    // left end, the buttons at its right.
    ASSERT_GT(picture.y, 0) << "no room for a title bar above the picture";
    title_bar = bar_above(s, picture);
    ASSERT_NE(s.at(picture.x + 1, picture.y - 1), background)
        << "no title bar above the picture at " << picture << " (is libdecor-0-plugin-1-cairo installed?)";
    ASSERT_GE(title_bar.h, least_title_height) << "a title bar of " << title_bar.h << " rows, at "
                                               << title_bar << " above the picture at " << picture;
    EXPECT_EQ(count_of(s, title_bar, background), 0)
        << "the title bar " << title_bar << " is not drawn whole";
}

Shot PlayerView::look()
{
    if (!on->wayland())
        return x->grab(window.id);
    return x->grab(window.id, picture);
}

void PlayerView::stop()
{
    const bool ran = game != nullptr;
    game.reset();
    window = {};
    if (!ran || !on->wayland() || !on->alive())
        return;
    // The compositor takes the window away in its own time; the next game's
    // window must not be mistaken for it.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const Shot s = x->grab(on->compositor_window());
        if (!s.empty() && count_of(s, s.frame(), Desktop::compositor_background) == s.width() * s.height())
            return;
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "the ended game's window stays in the compositor's output";
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

Shot PlayerView::grab(const std::string& name)
{
    Shot s = look();
    if (!s.empty())
        keep(name, s);
    return s;
}

std::optional<Shot> PlayerView::wait_for(const std::string& name,
                                         const std::function<bool(const Shot&)>& ready,
                                         const std::string& what)
{
    const auto give_up = std::chrono::steady_clock::now() + patience;
    Shot last;
    for (;;) {
        Shot s = look();
        if (!s.empty()) {
            if (ready(s)) {
                keep(name, s);
                return s;
            }
            last = std::move(s);
        }
        const bool gone = !game->process().running();
        if (gone || std::chrono::steady_clock::now() > give_up) {
            if (!last.empty())
                keep(name + "-last-seen", last);
            ADD_FAILURE() << (gone ? "the game ended (" + game->process().how() + ")"
                                   : "gave up after " + std::to_string(patience.count()) + " s")
                          << " waiting for " << what << "; stderr:\n"
                          << game->process().err();
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<Shot> PlayerView::wait_for_still(const std::string& name,
                                               const std::function<bool(const Shot&)>& ready,
                                               const std::string& what)
{
    std::optional<Shot> previous;
    return wait_for(
        name,
        [&](const Shot& s) {
            const bool still = previous && differing(s, *previous, s.frame()) == 0 && ready(s);
            previous = s;
            return still;
        },
        what);
}

bool PlayerView::wait_for_window(const std::function<bool(const WindowInfo&)>& ready, const std::string& what)
{
    const auto give_up = std::chrono::steady_clock::now() + patience;
    WindowInfo now;
    for (;;) {
        now = x->info(window.id);
        if (ready(now))
            return true;
        if (std::chrono::steady_clock::now() > give_up || !game->process().running())
            break;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "gave up waiting for " << what << ": the window is " << now.width << "x" << now.height
                  << " at (" << now.x << ", " << now.y << ")" << (now.viewable ? "" : ", not on the screen")
                  << "; the game: " << game->process().how();
    return false;
}

bool PlayerView::wait_for_size(int width, int height)
{
    return wait_for_window([&](const WindowInfo& w) { return w.width == width && w.height == height; },
                           "the window at " + std::to_string(width) + "x" + std::to_string(height));
}

void PlayerView::expect_close_exits_with_zero()
{
    ASSERT_TRUE(x->takes_delete_window(window.id))
        << "the window does not take the WM_DELETE_WINDOW protocol";
    if (on->managed())
        x->close_through_window_manager(window.id);
    else
        ASSERT_TRUE(x->close(window.id));
    expect_exit_with_zero("the close request");
}

void PlayerView::expect_exit_with_zero(const std::string& after)
{
    Child& p = game->process();
    const std::optional<int> status = p.wait_exit(patience);
    if (!status) {
        if (p.signalled())
            ADD_FAILURE() << "the game died by signal " << p.signal() << " after " << after << "; stderr:\n"
                          << p.err();
        else
            ADD_FAILURE() << "the game still runs " << patience.count() << " s after " << after
                          << "; stderr:\n"
                          << p.err();
        return;
    }
    EXPECT_EQ(*status, 0) << "after " << after << "; stderr:\n" << p.err();
}

void PlayerView::keep(const std::string& name, const Shot& s)
{
    const std::string full = case_name.empty() ? name : case_name + "-" + name;
    for (auto& [kept_name, kept] : shots_)
        if (kept_name == full) {
            kept = s;
            return;
        }
    shots_.emplace_back(full, s);
}

void PlayerView::TearDown()
{
    stop();
    // On request, the named screenshots, e.g. for the README.
    if (const char* dir = std::getenv("VANTU_SHOTS"); dir != nullptr && *dir != '\0') {
        fs::path into = dir;
        if (on != nullptr && on->kind() != DesktopKind::x11)
            into /= name_of(on->kind());
        fs::create_directories(into);
        for (const auto& [name, s] : shots_)
            s.save_png((into / (name + ".png")).string());
    }
    if (!HasFailure())
        return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(E2E_SHOT_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    for (const auto& [name, s] : shots_) {
        const fs::path file = dir / (name + ".png");
        if (s.save_png(file.string()))
            std::cerr << "screenshot kept: " << file.string() << "\n";
    }
}
