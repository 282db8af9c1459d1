// The signal handlers: a signal that ends the program removes its unfinished temporary files,
// restores the terminal and is raised again (a crash still dumps core with the terminal sane);
// a stop restores the terminal and a continue sets it up again, unless a child holds it; a
// window-size change only wakes the input wait. Each handler is async-signal-safe.
#include <cerrno>
#include <csignal>
#include "platform/host/detail/temporary_files.h"
#include "platform/terminal/detail/terminal.h"

namespace platform::detail {
namespace {

void onFatalSignal(int sig) {
    platform::temporary::removeUnfinished();
    leaveTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void onStop(int) {
    const int saved = errno;
    const bool wasActive = terminalActive();
    leaveTerminal();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(SIGTSTP);
    // Continued: SIGCONT has been handled, and puts the terminal back.
    struct sigaction sa{};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (wasActive && !terminalActive() && !terminalHandedToChild()) {
        enterTerminal();
        wakeInputWait();
    }
    errno = saved;
}

void onContinue(int) {
    const int saved = errno;
    if (!terminalHandedToChild()) {
        enterTerminal();
        wakeInputWait();
    }
    errno = saved;
}

void onResize(int) { wakeInputWait(); }

}  // namespace

void installEndSignals() {
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onFatalSignal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        // What the starter ignores stays ignored (nohup, a shell's background job).
        struct sigaction old{};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

void installTerminalSignals() {
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = onStop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = onContinue;
    sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = onResize;
    sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace platform::detail
