#include "player_view.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

RunningGame::RunningGame(const Prepare& prepare)
{
    const fs::path assets = fs::path(folder_.path()) / "assets";
    fs::copy(VANTU_ASSETS, assets);
    if (prepare)
        prepare(assets);
    Launch launch;
    launch.argv = {VANTU_BINARY};
    launch.dir = folder_.path();
    // As from a desktop session on X: whatever the tests around us set.
    launch.env = {"DISPLAY=" + x_display(), "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    process_ = std::make_unique<Child>(launch);
}

const Expected& Expected::get()
{
    static const Expected e = [] {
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
    return e;
}

bool is_gameover_frame(const Shot& s)
{
    return count_of(s, {0, 0, 100, 20}, black) == 100 * 20 && count_of(s, instructions, white) > 500;
}

bool is_court(const Shot& s)
{
    return differing(s, Expected::get().court, {0, 0, 100, 20}) == 0;
}

std::optional<Box> ball_blob(const Shot& s)
{
    return differing_bounds(s, Expected::get().court, s.frame(), 3);
}

void PlayerView::SetUp()
{
    x = std::make_unique<XClient>(x_display());
}

void PlayerView::start(const RunningGame::Prepare& prepare)
{
    stop();
    game = std::make_unique<RunningGame>(prepare);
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
            FAIL() << "the game ended before its window appeared; stderr:\n" << game->process().err();
        if (std::chrono::steady_clock::now() > give_up)
            FAIL() << "no window captioned \"Vantu\" appeared within " << patience.count()
                   << " s; windows seen:" << (seen.empty() ? " none" : seen) << "\nstderr:\n"
                   << game->process().err();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    // No window manager runs, so nobody else hands out the keyboard focus.
    x->focus(window.id);
}

void PlayerView::stop()
{
    game.reset();
    window = {};
}

Shot PlayerView::grab(const std::string& name)
{
    Shot s = x->grab(window.id);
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
        Shot s = x->grab(window.id);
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
            ADD_FAILURE() << (gone ? "the game ended"
                                   : "gave up after " + std::to_string(patience.count()) + " s")
                          << " waiting for " << what << "; stderr:\n"
                          << game->process().err();
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

void PlayerView::expect_close_exits_with_zero()
{
    ASSERT_TRUE(x->close(window.id)) << "the window does not take the WM_DELETE_WINDOW protocol";
    Child& p = game->process();
    const std::optional<int> status = p.wait_exit(patience);
    if (!status) {
        if (p.signalled())
            ADD_FAILURE() << "the game died by signal " << p.signal() << "; stderr:\n" << p.err();
        else
            ADD_FAILURE() << "the game still runs " << patience.count() << " s after the close request";
        return;
    }
    EXPECT_EQ(*status, 0) << "stderr:\n" << p.err();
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
        fs::create_directories(dir);
        for (const auto& [name, s] : shots_)
            s.save_png((fs::path(dir) / (name + ".png")).string());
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
