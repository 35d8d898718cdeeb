// vantu_bench: frame costs, pacing, start-up and memory of the real game, on
// the dummy video driver and on an X server (Xvfb, started here when no
// display is given). Ends with one "name: value" line per headline figure.
#include "bench.h"
#include "stats.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// The end-to-end test program, when there is a Windows build to run under Wine.
#ifndef VANTU_BENCH_WINE_E2E
#define VANTU_BENCH_WINE_E2E ""
#endif

namespace {

using bench::median;

std::string self_path()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("vantu_bench");
}

// "NAME=value" sets, "NAME" unsets.
void apply_env(const std::vector<std::string>& env)
{
    for (const std::string& change : env) {
        const auto eq = change.find('=');
        if (eq == std::string::npos)
            unsetenv(change.c_str());
        else
            setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
    }
}

double now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Ends a server started here: SIGTERM, then SIGKILL after two seconds.
void stop_child(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Reads what is there by the deadline; false on timeout.
bool read_until(int fd, std::string& into, double deadline_ms, std::size_t want = 0)
{
    for (;;) {
        if (want != 0 && into.size() >= want)
            return true;
        const double left = deadline_ms - now_ms();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return true; // end of file
        into.append(buf, static_cast<std::size_t>(n));
    }
}

struct Figures {
    bool ok = false;
    std::map<std::string, double> values;
    double get(const std::string& name) const
    {
        const auto it = values.find(name);
        return it == values.end() ? NAN : it->second;
    }
};

// Runs this program in one of its child modes and gathers its figures.
Figures run_child(const std::string& title, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, double timeout_s)
{
    std::printf("\n%s\n", title.c_str());
    std::fflush(stdout);
    Figures figures;
    int out[2];
    if (pipe(out) != 0) {
        std::printf("  cannot make a pipe: %s\n", std::strerror(errno));
        return figures;
    }
    const std::string self = self_path();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        apply_env(env);
        std::vector<char*> argv{const_cast<char*>(self.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    const bool finished = read_until(out[0], text, now_ms() + timeout_s * 1000);
    close(out[0]);
    if (!finished)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        char name[128];
        double value = 0;
        if (std::sscanf(line.c_str(), "= %127s %lf", name, &value) == 2)
            figures.values[name] = value;
        else
            std::printf("  %s\n", line.c_str());
    }
    figures.ok = finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!finished)
        std::printf("  gave up after %.0f s\n", timeout_s);
    else if (!figures.ok)
        std::printf("  failed (%s %d)\n", WIFEXITED(status) ? "exit status" : "signal",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    std::fflush(stdout);
    return figures;
}

// --- The X server ---

pid_t started_server = -1; // for the signal handler

void stop_server_on_signal(int sig)
{
    if (started_server > 0)
        kill(started_server, SIGTERM);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The display given in the environment when it answers, else an Xvfb of our
// own on a free display, stopped when this goes out of scope.
class XServer {
  public:
    bool open(std::string& note)
    {
        const char* given = std::getenv("DISPLAY");
        if (given != nullptr && *given != '\0') {
            if (answers(given)) {
                display_ = given;
                note = std::string("the X server given in DISPLAY (") + given + ")";
                return true;
            }
            note = std::string("DISPLAY=") + given + " does not answer; ";
        }
        if (start_xvfb(note)) {
            note += "an Xvfb started for the benchmark on " + display_;
            return true;
        }
        return false;
    }

    ~XServer()
    {
        if (pid_ <= 0)
            return;
        stop_child(pid_);
        started_server = -1;
    }

    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; } // of a server started here, else -1

  private:
    static bool answers(const std::string& display)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            const std::string self = self_path();
            execl(self.c_str(), self.c_str(), "path", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool start_xvfb(std::string& note)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            note += "cannot make a pipe for Xvfb";
            return false;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "3840x2160x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pid_ = started_server = pid;
        signal(SIGINT, stop_server_on_signal);
        signal(SIGTERM, stop_server_on_signal);
        std::string number;
        read_until(fds[0], number, now_ms() + 10'000);
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            note += "Xvfb did not start (is it installed?)";
            return false;
        }
        display_ = ":" + number;
        return true;
    }

    std::string display_;
    pid_t pid_ = -1;
};

// --- Wayland ---

// A weston nested in the X server, its output at `scale`, on a socket in a
// runtime folder of its own; stopped when this goes out of scope.
class Weston {
  public:
    bool start(const std::string& display, int scale, std::string& note)
    {
        char dir[] = "/tmp/vantu-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            note = "cannot make a runtime folder";
            return false;
        }
        dir_ = dir;
        // Nothing moves but the game: no panel, clock or animations.
        const std::string config = dir_ + "/weston.ini";
        std::ofstream(config) << "[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n"
                                 "background-color=0xff000000\nanimation=none\nclose-animation=none\n"
                                 "focus-animation=none\nstartup-animation=none\n";
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
            const std::string scaled = "--scale=" + std::to_string(scale), with = "--config=" + config;
            execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", "--width=900",
                   "--height=700", scaled.c_str(), "--socket=vantu-bench", with.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        pid_ = pid;
        const double give_up = now_ms() + 20'000;
        while (access((dir_ + "/vantu-bench").c_str(), F_OK) != 0) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_ || now_ms() > give_up) {
                pid_ = -1;
                note = "weston did not start (is it installed?)";
                return false;
            }
            usleep(10'000);
        }
        return true;
    }

    ~Weston()
    {
        if (pid_ > 0)
            stop_child(pid_);
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }

    // The game on this compositor; its CPU is counted as the X server's is.
    std::vector<std::string> game_env() const
    {
        return {"SDL_VIDEODRIVER=wayland",      "WAYLAND_DISPLAY=vantu-bench",
                "XDG_RUNTIME_DIR=" + dir_,      "DISPLAY",
                "SDL_FRAMEBUFFER_ACCELERATION", "VANTU_BENCH_XSERVER_PID=" + std::to_string(pid_)};
    }

  private:
    std::string dir_;
    pid_t pid_ = -1;
};

// --- Start-up ---

// Milliseconds from just before the fork to the first presented frame, which
// the preloaded probe reports; NaN if the program failed.
double launch_ms(const char* program, const std::vector<std::string>& env)
{
    int fds[2];
    if (pipe(fds) != 0)
        return NAN;
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        apply_env(env);
        setenv("LD_PRELOAD", VANTU_BENCH_PROBE, 1);
        setenv("VANTU_BENCH_PRESENT_FD", std::to_string(fds[1]).c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string bytes;
    read_until(fds[0], bytes, now_ms() + 10'000, sizeof(std::int64_t));
    close(fds[0]);
    if (bytes.size() < sizeof(std::int64_t))
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (bytes.size() < sizeof(std::int64_t) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return NAN;
    std::int64_t ns = 0;
    std::memcpy(&ns, bytes.data(), sizeof ns);
    return static_cast<double>(ns) / 1e6 - start;
}

// Launches the game and the bare program alternately; returns the ratio of the medians.
double startup_ratio(const std::string& title, const std::vector<std::string>& env, int launches)
{
    std::printf("\n%s\n", title.c_str());
    std::vector<double> game, bare;
    for (int i = 0; i < launches; ++i) {
        // Alternate which goes first, so that neither always follows the other.
        for (int k = 0; k < 2; ++k) {
            const bool game_turn = (i + k) % 2 == 0;
            const double ms = launch_ms(game_turn ? VANTU_BENCH_GAME : VANTU_BENCH_BARE, env);
            if (std::isnan(ms)) {
                std::printf("  %s did not present a frame\n", game_turn ? "the game" : "the bare program");
                return NAN;
            }
            (game_turn ? game : bare).push_back(ms);
        }
    }
    const double g = median(game), b = median(bare);
    std::printf(
        "  %d launches each: game median %.2f ms (min %.2f), bare SDL program median %.2f ms (min %.2f): "
        "ratio %.3f\n",
        launches, g, *std::min_element(game.begin(), game.end()), b,
        *std::min_element(bare.begin(), bare.end()), g / b);
    return g / b;
}

// --- The summary ---

std::string fixed(double v, int decimals)
{
    if (std::isnan(v))
        return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-')
        s.erase(0, 1); // no "-0.000"
    return s;
}

// The Windows build under Wine, as the end-to-end tests run it (their
// WineFrames cases, which print their figures as "wine-...: " lines): what
// they measure but do not assert, since a busy machine pushes it down.
struct WineFigures {
    bool ran = false;
    double rate = NAN, most = NAN, cpu = NAN, still_cpu = NAN, median_ms = NAN, p99_ms = NAN;
};

WineFigures wine_figures()
{
    WineFigures w;
    const std::string e2e = VANTU_BENCH_WINE_E2E;
    std::printf("\nThe Windows build under Wine: ");
    if (e2e.empty() || access(e2e.c_str(), X_OK) != 0) {
        std::printf("not built (./check makes it on Debian): the Wine figures are left out\n");
        return w;
    }
    std::printf("20 s of rallies and 5 s of the still start screen\n");
    std::fflush(stdout);
    const std::string command = "'" + e2e + "' --gtest_filter='*WineFrames*' 2>&1";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return w;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        double a = NAN, b = NAN, c = NAN;
        if (std::sscanf(line, "wine-rate: %lf", &a) == 1)
            w.rate = a;
        else if (std::sscanf(line, "wine-most-in-a-second: %lf", &a) == 1)
            w.most = a;
        else if (std::sscanf(line, "wine-cpu: %lf", &a) == 1)
            w.cpu = a;
        else if (std::sscanf(line, "wine-still-cpu: %lf", &a) == 1)
            w.still_cpu = a;
        else if (std::sscanf(line, "wine-frame-ms: median %lf, 99th percentile %lf, most %lf", &a, &b, &c) ==
                 3)
            w.median_ms = a, w.p99_ms = b;
        if (std::strncmp(line, "wine-", 5) == 0 || std::strstr(line, "FAILED") != nullptr)
            std::printf("  %s", line);
    }
    w.ran = pclose(out) == 0;
    if (!w.ran)
        std::printf("  the Wine tests failed: their figures are shown, and the run counts as failed\n");
    return w;
}

int orchestrate()
{
    const double began = now_ms();
    std::printf(
        "vantu_bench: the real game on its real assets. Each frame ratio is taken against the floor M0\n"
        "(one opaque full-window blit in the window's format plus one present) in the same run.\n");

    const std::vector<std::string> dummy{"SDL_VIDEODRIVER=dummy", "SDL_FRAMEBUFFER_ACCELERATION"};
    const Figures d_frames = run_child("Frame costs, dummy driver", {"frames", "30", "30"}, dummy, 120);
    // A still screen presents nothing after its first frame, so the
    // limiter's figures come from rallies, where every frame presents.
    const Figures d_pacing =
        run_child("Pacing with the real limiter, start screen, dummy driver", {"pacing", "5"}, dummy, 60);
    const Figures d_rally =
        run_child("Pacing in rallies, dummy driver", {"pacing", "20", "rally"}, dummy, 90);
    const Figures d_memory = run_child("Memory, dummy driver", {"memory", "100000"}, dummy, 180);

    XServer x;
    std::string note;
    const bool have_x = x.open(note);
    std::printf("\nX server: %s\n",
                have_x ? note.c_str() : (note + ": the X11 figures are left out").c_str());
    Figures x_frames, x_frames_gl, x_pacing, x_pacing_gl, x_rally;
    struct AtSize {
        const char* name;
        Figures still, rally, frames;
    };
    std::vector<AtSize> sizes{{"800x600", {}, {}, {}}, {"1920x1080", {}, {}, {}}, {"3840x2160", {}, {}, {}}};
    double x_startup = NAN, x_startup_gl = NAN, d_startup = NAN;
    if (have_x) {
        const std::string display = "DISPLAY=" + x.display();
        const std::string server =
            "VANTU_BENCH_XSERVER_PID" + (x.pid() > 0 ? "=" + std::to_string(x.pid()) : std::string());
        const std::vector<std::string> plain{"SDL_VIDEODRIVER=x11", display, "SDL_FRAMEBUFFER_ACCELERATION",
                                             server};
        const std::vector<std::string> gl{"SDL_VIDEODRIVER=x11", display, "SDL_FRAMEBUFFER_ACCELERATION=1"};
        x_frames = run_child("Frame costs, X11, the game's choice (SDL_FRAMEBUFFER_ACCELERATION unset)",
                             {"frames", "20", "30"}, plain, 120);
        x_frames_gl = run_child("Frame costs, X11, SDL's default path (SDL_FRAMEBUFFER_ACCELERATION=1)",
                                {"frames", "3", "24"}, gl, 120);
        x_pacing = run_child("Pacing, start screen, X11, the game's choice", {"pacing", "10"}, plain, 60);
        x_rally = run_child("Pacing in rallies, X11, the game's choice", {"pacing", "5", "rally"}, plain, 60);
        x_pacing_gl = run_child("Pacing, start screen, X11, SDL's default path", {"pacing", "5"}, gl, 60);
        for (AtSize& at : sizes) {
            const std::string size = at.name;
            at.still = run_child("A still result screen at " + size + ", X11: the game and the X server",
                                 {"pacing", "10", "result", size}, plain, 60);
            at.rally = run_child("Rallies at " + size + ", X11: the game and the X server",
                                 {"pacing", "10", "rally", size}, plain, 60);
            if (size != "800x600")
                at.frames = run_child("Frame costs at " + size + ", X11, over M0 in an 800x600 window",
                                      {"frames", "5", "30", size}, plain, 120);
        }
        x_startup = startup_ratio("Start-up to the first presented frame, X11, the game's choice", plain, 15);
        x_startup_gl = startup_ratio("Start-up, X11, SDL's default path for both programs", gl, 5);
    } else {
        d_startup = startup_ratio("Start-up to the first presented frame, dummy driver", dummy, 15);
    }

    if (have_x) {
        std::printf("\nThe window surface under X11: the game's hint \"0\" against SDL's default path\n");
        std::printf("  %-34s %10s %10s\n", "", "hint \"0\"", "default");
        const auto row = [](const char* what, double a, double b, int decimals) {
            std::printf("  %-34s %10s %10s\n", what, fixed(a, decimals).c_str(), fixed(b, decimals).c_str());
        };
        row("M0 (us)", x_frames.get("m0_us"), x_frames_gl.get("m0_us"), 1);
        row("play frame (us)", x_frames.get("play_us"), x_frames_gl.get("play_us"), 1);
        row("game-over frame, a key each (us)", x_frames.get("gameover_us"), x_frames_gl.get("gameover_us"),
            1);
        row("CPU, start screen (% of a core)", x_pacing.get("cpu_pct"), x_pacing_gl.get("cpu_pct"), 2);
        row("interval sd (ms)", x_pacing.get("interval_sd_ms"), x_pacing_gl.get("interval_sd_ms"), 3);
        row("resident size (MiB)", x_pacing.get("rss_kib") / 1024, x_pacing_gl.get("rss_kib") / 1024, 1);
        row("start-up / bare SDL program", x_startup, x_startup_gl, 3);
        std::printf("\nX11, the game's choice: play %s of M0, game-over %s; %s fps, sd %s ms, p99 %s ms; CPU "
                    "%s %% on "
                    "the start screen, %s %% in rallies\n",
                    fixed(x_frames.get("play_frame_ratio"), 3).c_str(),
                    fixed(x_frames.get("gameover_frame_ratio"), 3).c_str(),
                    fixed(x_pacing.get("fps_mean"), 3).c_str(),
                    fixed(x_pacing.get("interval_sd_ms"), 3).c_str(),
                    fixed(x_pacing.get("interval_p99_ms"), 3).c_str(),
                    fixed(x_pacing.get("cpu_pct"), 2).c_str(), fixed(x_rally.get("cpu_pct"), 2).c_str());
    }
    bool sizes_ok = true;
    if (have_x) {
        std::printf(
            "\nWindow sizes, X11, the game's choice: CPU of the game plus the X server (%% of a core), "
            "frame costs over M0 at 800x600\n");
        std::printf("  %-10s %12s %12s %10s %10s %14s\n", "", "still result", "rallies", "play", "game-over",
                    "first whole");
        const double still0 = sizes[0].still.get("total_cpu_pct"),
                     rally0 = sizes[0].rally.get("total_cpu_pct");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const AtSize& at = sizes[i];
            const bool own = i == 0;
            const double play = own ? x_frames.get("play_frame_ratio") : at.frames.get("play_frame_ratio");
            const double over =
                own ? x_frames.get("gameover_frame_ratio") : at.frames.get("gameover_frame_ratio");
            const double first = at.frames.get("first_whole_frame_us") / 1000;
            std::printf("  %-10s %12s %12s %10s %10s %11s ms\n", at.name,
                        fixed(at.still.get("total_cpu_pct"), 2).c_str(),
                        fixed(at.rally.get("total_cpu_pct"), 2).c_str(), fixed(play, 3).c_str(),
                        fixed(over, 3).c_str(), own ? "-" : fixed(first, 1).c_str());
            if (i == 0)
                continue;
            // The targets: 2x the 800x600 figure + 0.5 % at 1920x1080, 4x + 1 % at 3840x2160.
            const double factor = i == 1 ? 2 : 4, plus = i == 1 ? 0.5 : 1;
            for (const auto& [what, v, base] :
                 {std::tuple{"still", at.still.get("total_cpu_pct"), still0},
                  std::tuple{"rallies", at.rally.get("total_cpu_pct"), rally0}}) {
                const double limit = factor * base + plus;
                const bool ok = !(v > limit);
                sizes_ok = sizes_ok && ok;
                std::printf("    %s at %s: %s %% against at most %s %% (%.0fx + %.1f): %s\n", what, at.name,
                            fixed(v, 2).c_str(), fixed(limit, 2).c_str(), factor, plus,
                            ok ? "met" : "MISSED");
            }
        }
    }
    // Rallies on a Wayland output at scale 2 against scale 1: the picture
    // fitted to 1600x1200 pixels and shown through a texture of that size,
    // against SDL's own 800x600 surface. Both compositors run throughout,
    // and the runs alternate, so that a change in the machine's load falls
    // on both alike.
    std::vector<Figures> wayland_rallies; // scale 1, 2, 2, 1
    double wayland_1 = NAN, wayland_2 = NAN, wayland_ratio = NAN, wayland_total_ratio = NAN; // CPU %
    if (have_x) {
        Weston at_1, at_2;
        std::string why;
        if (at_1.start(x.display(), 1, why) && at_2.start(x.display(), 2, why)) {
            for (const int scale : {1, 2, 2, 1})
                wayland_rallies.push_back(
                    run_child("Rallies on Wayland (weston 10 nested in the X server) at scale " +
                                  std::to_string(scale) + ": the game and the compositor",
                              {"pacing", "8", "rally"}, (scale == 1 ? at_1 : at_2).game_env(), 60));
            const auto sum = [&](int a, int b, const char* name) {
                return wayland_rallies[static_cast<std::size_t>(a)].get(name) +
                       wayland_rallies[static_cast<std::size_t>(b)].get(name);
            };
            wayland_1 = sum(0, 3, "cpu_pct") / 2;
            wayland_2 = sum(1, 2, "cpu_pct") / 2;
            wayland_ratio = wayland_2 / wayland_1;
            wayland_total_ratio = sum(1, 2, "total_cpu_pct") / sum(0, 3, "total_cpu_pct");
            std::printf(
                "\nRallies on Wayland, scale 2 against scale 1 (two runs each, in one run): the game "
                "%s %% against %s %% of a core, %s times; with the compositor %s %% against %s %%, %s "
                "times\n",
                fixed(wayland_2, 2).c_str(), fixed(wayland_1, 2).c_str(), fixed(wayland_ratio, 2).c_str(),
                fixed(sum(1, 2, "total_cpu_pct") / 2, 2).c_str(),
                fixed(sum(0, 3, "total_cpu_pct") / 2, 2).c_str(), fixed(wayland_total_ratio, 2).c_str());
        } else {
            std::printf("\nWayland: %s: the scale 2 figures are left out\n", why.c_str());
        }
    }
    std::printf("Dummy driver: CPU %s %% in rallies.\n", fixed(d_rally.get("cpu_pct"), 2).c_str());
    const WineFigures wine = wine_figures();

    // The most presents in any second, over every run of real pacing.
    double most = NAN, most_presents = NAN, paced = 0;
    std::vector<const Figures*> paced_runs{&d_pacing, &d_rally, &x_pacing, &x_rally, &x_pacing_gl};
    for (const AtSize& at : sizes)
        paced_runs.insert(paced_runs.end(), {&at.still, &at.rally});
    for (const Figures& run : wayland_rallies)
        paced_runs.push_back(&run);
    int runs = 0;
    for (const Figures* run : paced_runs) {
        const double m = run->get("max_frames_in_any_second");
        if (std::isnan(m))
            continue;
        ++runs;
        most = std::isnan(most) ? m : std::max(most, m);
        const double p = run->get("max_presents_in_any_second");
        most_presents = std::isnan(most_presents) ? p : std::max(most_presents, p);
        paced += run->get("paced_s");
    }
    std::printf(
        "Frames in any one second: at most %s; presents: at most %s; over %s s of pacing in %d runs.\n",
        fixed(most, 0).c_str(), fixed(most_presents, 0).c_str(), fixed(paced, 1).c_str(), runs);

    // The headline figures: pacing and memory on the dummy driver, which
    // every machine has; the frame ratios the worse of the dummy driver and
    // X11; start-up under X11, where a window costs what it costs a player.
    const auto worse = [](double a, double b) { return std::isnan(b) ? a : std::max(a, b); };
    const double play_ratio = worse(d_frames.get("play_frame_ratio"), x_frames.get("play_frame_ratio"));
    const double over_ratio =
        worse(d_frames.get("gameover_frame_ratio"), x_frames.get("gameover_frame_ratio"));
    std::printf(
        "Below: m0_us and pacing on the dummy driver (rallies, where every frame presents), the most frames "
        "and presents in a second over every pacing run,\nframe ratios the worse of dummy and X11, start-up "
        "under %s, memory on the dummy "
        "driver. "
        "Took %.0f s.\n\n",
        have_x ? "X11" : "the dummy driver", (now_ms() - began) / 1000);

    std::printf("m0_us: %s\n", fixed(d_frames.get("m0_us"), 1).c_str());
    std::printf("play_frame_ratio: %s\n", fixed(play_ratio, 3).c_str());
    std::printf("gameover_frame_ratio: %s\n", fixed(over_ratio, 3).c_str());
    std::printf("fps_mean: %s\n", fixed(d_rally.get("fps_mean"), 3).c_str());
    std::printf("present_fps: %s\n", fixed(d_rally.get("present_fps"), 3).c_str());
    std::printf("max_frames_in_any_second: %s\n", fixed(most, 0).c_str());
    std::printf("max_presents_in_any_second: %s\n", fixed(most_presents, 0).c_str());
    std::printf("fps_dev_pct: %s\n", fixed(d_rally.get("fps_dev_pct"), 3).c_str());
    std::printf("interval_sd_ms: %s\n", fixed(d_rally.get("interval_sd_ms"), 3).c_str());
    std::printf("interval_p99_ms: %s\n", fixed(d_rally.get("interval_p99_ms"), 3).c_str());
    std::printf("cpu_pct: %s\n", fixed(d_pacing.get("cpu_pct"), 2).c_str());
    std::printf("stall_min_interval_ms: %s\n", fixed(d_rally.get("stall_min_interval_ms"), 2).c_str());
    if (have_x) {
        for (const AtSize& at : sizes) {
            std::printf("cpu_still_%s_pct: %s\n", at.name, fixed(at.still.get("total_cpu_pct"), 2).c_str());
            std::printf("cpu_rally_%s_pct: %s\n", at.name, fixed(at.rally.get("total_cpu_pct"), 2).c_str());
        }
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            std::printf("play_frame_ratio_%s: %s\n", sizes[i].name,
                        fixed(sizes[i].frames.get("play_frame_ratio"), 3).c_str());
            std::printf("gameover_frame_ratio_%s: %s\n", sizes[i].name,
                        fixed(sizes[i].frames.get("gameover_frame_ratio"), 3).c_str());
        }
        std::printf("first_whole_frame_3840x2160_ms: %s\n",
                    fixed(sizes[2].frames.get("first_whole_frame_us") / 1000, 1).c_str());
        std::printf("size_targets_met: %s\n", sizes_ok ? "1" : "0");
    }
    if (!wayland_rallies.empty()) {
        std::printf("cpu_rally_wayland_scale_1_pct: %s\n", fixed(wayland_1, 2).c_str());
        std::printf("cpu_rally_wayland_scale_2_pct: %s\n", fixed(wayland_2, 2).c_str());
        std::printf("cpu_rally_scale_2_ratio: %s\n", fixed(wayland_ratio, 2).c_str());
        std::printf("cpu_rally_scale_2_with_compositor_ratio: %s\n", fixed(wayland_total_ratio, 2).c_str());
    }
    if (!std::isnan(wine.rate)) {
        std::printf("wine_fps: %s\n", fixed(wine.rate, 3).c_str());
        std::printf("wine_max_presents_in_any_second: %s\n", fixed(wine.most, 0).c_str());
        std::printf("wine_frame_median_ms: %s\n", fixed(wine.median_ms, 2).c_str());
        std::printf("wine_frame_p99_ms: %s\n", fixed(wine.p99_ms, 2).c_str());
        std::printf("wine_cpu_rally_pct: %s\n", fixed(wine.cpu, 1).c_str());
        std::printf("wine_cpu_still_pct: %s\n", fixed(wine.still_cpu, 1).c_str());
    }
    std::printf("startup_ratio: %s\n", fixed(have_x ? x_startup : d_startup, 3).c_str());
    std::printf("rss_growth_kib: %s\n", fixed(d_memory.get("rss_growth_kib"), 0).c_str());

    const bool all = d_frames.ok && d_pacing.ok && d_rally.ok && d_memory.ok &&
                     (!have_x || (x_frames.ok && x_frames_gl.ok && x_pacing.ok && x_rally.ok &&
                                  x_pacing_gl.ok && !std::isnan(x_startup) && !std::isnan(x_startup_gl))) &&
                     (have_x || !std::isnan(d_startup));
    if (!wine.ran && !std::isnan(wine.rate))
        return 1;
    for (const AtSize& at : sizes)
        if (have_x && (!at.still.ok || !at.rally.ok || (&at != &sizes[0] && !at.frames.ok)))
            return 1;
    for (const Figures& run : wayland_rallies)
        if (!run.ok)
            return 1;
    return all ? 0 : 1;
}

int usage()
{
    std::fprintf(
        stderr, "usage: vantu_bench [frames CYCLES BLOCK [WxH] | pacing SECONDS [start|rally|result [WxH]] | "
                "memory FRAMES | startup LAUNCHES | path]\n");
    return 2;
}

// A positive whole number, or 0.
long count(const char* s)
{
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    return end != s && *end == '\0' && n > 0 ? n : 0;
}

// "WxH", both at least 1.
bool size_of(const char* s, int& w, int& h)
{
    char end = 0;
    return std::sscanf(s, "%dx%d%c", &w, &h, &end) == 2 && w > 0 && h > 0;
}

bool scene_of(const char* s, bench::Scene& scene)
{
    const std::string name = s;
    scene = name == "rally"    ? bench::Scene::rally
            : name == "result" ? bench::Scene::result
                               : bench::Scene::start;
    return name == "rally" || name == "result" || name == "start";
}

} // namespace

int main(int argc, char** argv)
{
    // The game reads assets/ from the current folder.
    if (access("assets", F_OK) != 0 && chdir(VANTU_SOURCE_DIR) != 0) {
        std::fprintf(stderr, "vantu_bench: cannot enter %s: %s\n", VANTU_SOURCE_DIR, std::strerror(errno));
        return 1;
    }
    if (argc == 1)
        return orchestrate();
    const std::string mode = argv[1];
    try {
        int w = 0, h = 0;
        if (mode == "frames" && (argc == 4 || (argc == 5 && size_of(argv[4], w, h))) && count(argv[2]) &&
            count(argv[3]))
            return bench::frames_mode(static_cast<int>(count(argv[2])), static_cast<int>(count(argv[3])), w,
                                      h);
        bench::Scene scene = bench::Scene::start;
        if (mode == "pacing" && argc >= 3 && argc <= 5 && count(argv[2]) &&
            (argc < 4 || scene_of(argv[3], scene)) && (argc < 5 || size_of(argv[4], w, h)))
            return bench::pacing_mode(static_cast<double>(count(argv[2])), scene, w, h);
        if (mode == "memory" && argc == 3 && count(argv[2]))
            return bench::memory_mode(count(argv[2]));
        if (mode == "path" && argc == 2)
            return bench::path_mode();
        if (mode == "startup" && argc == 3 && count(argv[2]))
            return std::isnan(startup_ratio("Start-up to the first presented frame, as the environment gives",
                                            {}, static_cast<int>(count(argv[2]))))
                       ? 1
                       : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantu_bench: %s\n", e.what());
        return 1;
    }
    return usage();
}
