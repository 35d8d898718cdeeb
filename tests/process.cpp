#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

void reset_signals()
{
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // SIGKILL and SIGSTOP, and the C library's own real-time signals, refuse.
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

Child::Child(const Launch& launch) : started_(std::chrono::steady_clock::now())
{
    std::string err_path = (fs::temp_directory_path() / "vantu-child-stderr-XXXXXX").string();
    err_fd_ = mkostemp(err_path.data(), O_CLOEXEC);
    if (err_fd_ < 0)
        throw std::runtime_error("cannot make a file for a child's stderr: " +
                                 std::string(std::strerror(errno)));
    unlink(err_path.c_str()); // nothing left behind, however we end

    std::vector<char*> argv;
    argv.reserve(launch.argv.size() + 1);
    for (const std::string& arg : launch.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(err_fd_);
        throw std::runtime_error("cannot fork: " + std::string(std::strerror(errno)));
    }
    if (pid_ == 0) {
        // Dies with us, even when we are killed outright; the check after
        // closes the race with a parent that died before the prctl.
        prctl(PR_SET_PDEATHSIG, launch.death_signal);
        if (getppid() != parent)
            _exit(126);
        reset_signals();
        dup2(err_fd_, 2);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (launch.keep_fd >= 0)
            fcntl(launch.keep_fd, F_SETFD, 0);
        if (!launch.dir.empty() && chdir(launch.dir.c_str()) != 0) {
            std::fprintf(stderr, "test: cannot enter %s: %s\n", launch.dir.c_str(), std::strerror(errno));
            _exit(127);
        }
        for (const std::string& change : launch.env) {
            const auto eq = change.find('=');
            if (eq == std::string::npos)
                unsetenv(change.c_str());
            else
                setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
        }
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "test: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
}

Child::~Child()
{
    if (!done_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    close(err_fd_);
}

bool Child::reap(bool block)
{
    if (done_)
        return true;
    int wstatus = 0;
    pid_t got;
    do
        got = waitpid(pid_, &wstatus, block ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got != pid_)
        return false;
    done_ = true;
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (WIFEXITED(wstatus))
        status_ = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        signal_ = WTERMSIG(wstatus);
    return true;
}

bool Child::running()
{
    return !reap(false);
}

bool Child::wait(std::chrono::milliseconds limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit)
{
    if (!wait(limit) || signal_ != 0)
        return std::nullopt;
    return status_;
}

std::string Child::how() const
{
    if (!done_)
        return "still running";
    if (signal_ != 0)
        return std::string("killed by ") + strsignal(signal_);
    return "exit status " + std::to_string(status_);
}

void Child::send(int sig)
{
    if (!done_)
        kill(pid_, sig);
}

void Child::stop(int sig, std::chrono::milliseconds limit)
{
    if (done_)
        return;
    kill(pid_, sig);
    if (!wait_exit(limit) && !done_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

std::string Child::err() const
{
    std::string text;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(err_fd_, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

TempFolder::TempFolder()
{
    path_ = (fs::temp_directory_path() / "vantu-test-XXXXXX").string();
    if (mkdtemp(path_.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

BinaryRun run_vantu(const std::string& dir, const std::vector<std::string>& env, double timeout_s)
{
    Child game(Launch{{VANTU_BINARY}, dir, env});
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(timeout_s));
    return BinaryRun{game.wait_exit(limit).value_or(-1), game.err()};
}
