// The terminal's signal handlers: a fatal signal restores the terminal and is raised again (a
// crash still dumps core with the terminal sane); a stop restores it and a continue sets it up
// again, unless a child holds it; a window-size change only wakes the input wait. Each handler
// is async-signal-safe.
#include <cerrno>
#include <csignal>
#include "platform/detail/terminal.h"

namespace platform::detail {
namespace {

void onFatalSignal(int sig) {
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

void installTerminalSignals() {
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onFatalSignal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = onStop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = onContinue;
    sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = onResize;
    sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace platform::detail
