// start_clean COMMAND [ARG...]: runs COMMAND with every signal at its default
// disposition and none blocked. A shell script cannot do that itself: bash
// starts a background command with SIGINT and SIGQUIT ignored and cannot
// undo what it was started with, and coreutils' env cannot unblock.
#include "process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: start_clean COMMAND [ARG...]\n");
        return 2;
    }
    reset_signals();
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "start_clean: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
