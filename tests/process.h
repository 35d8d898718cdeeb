// Child processes for the tests: the game binary, an X server, tools.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

struct Launch {
    std::vector<std::string> argv; // argv[0] is looked up in PATH
    std::string dir;               // working folder; empty keeps ours
    std::vector<std::string> env;  // "NAME=value" sets, "NAME" unsets
    int keep_fd = -1;              // one of our descriptors the child inherits
    int death_signal = SIGKILL;    // sent by the kernel if we die first
};

// Gives the calling process every signal's default disposition and an empty
// signal mask, as a child must start whatever state its parent was left in
// (a background or `nohup` start ignores SIGINT or SIGHUP, and an exec keeps
// ignored signals and the mask). Async-signal-safe: for use after a fork.
void reset_signals();

// A running child that cannot outlive its guard nor this test binary.
// Its stderr goes to a file that `err()` reads; it starts with reset_signals().
class Child {
  public:
    explicit Child(const Launch& launch);
    ~Child(); // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Whether it has ended within `limit`.
    bool wait(std::chrono::milliseconds limit);
    // The exit status once it exits by itself within `limit`; none if it
    // still runs then, or died by a signal (`signalled()` tells).
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    bool running();
    bool signalled() const { return signal_ != 0; }
    int signal() const { return signal_; }
    int status() const { return status_; }      // -1 unless it exited by itself
    std::string how() const;                    // "exit status 1", "killed by ...", "still running"
    double seconds() const { return seconds_; } // from the start to its end

    void send(int sig);
    // Asks with `sig`, then kills if it has not gone within `limit`.
    void stop(int sig, std::chrono::milliseconds limit);

    std::string err() const;

  private:
    bool reap(bool block);

    std::chrono::steady_clock::time_point started_;
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
    int signal_ = 0;
    double seconds_ = 0;
    int err_fd_ = -1;
};

// A fresh temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The real binary, started in `dir` with the environment changed as given
// ("NAME=value" sets, "NAME" unsets); killed after `timeout_s`.
struct BinaryRun {
    int status = -1; // exit status, or -1 if it did not exit by itself in time
    std::string err; // what it wrote to stderr
};
BinaryRun run_vantu(const std::string& dir, const std::vector<std::string>& env, double timeout_s = 10);
