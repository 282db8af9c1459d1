// EXEC of a child program (no shell), its exit code, and the end of the program.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/detail/dos_state.h"
#include "platform/pc/detail/backend.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/host/machine_config.h"

extern char** environ;

namespace dos {

namespace {

uint16_t& lastExitCode() {
    static uint16_t code = 0;
    return code;
}

// Words of a DOS command tail (length byte, text, CR), split at blanks.
std::vector<std::string> tailWords(const uint8_t* tail) {
    std::vector<std::string> words;
    if (!tail) return words;
    const size_t length = std::min<size_t>(tail[0], 126);
    std::string word;
    for (size_t i = 1; i <= length; ++i) {
        const char c = static_cast<char>(tail[i]);
        if (c == '\r') break;
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// A word reaches the child as a host path when it is a DOS path on a mapped drive: it starts
// with a mapped drive letter and a colon, or it names an existing entry with a backslash in it.
std::string childWord(const std::string& word) {
    const bool drive = word.size() >= 2 && word[1] == ':' &&
                       ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
    if (!drive && word.find('\\') == std::string::npos) return word;
    platform::dosstate::Target t;
    if (platform::dosstate::locate(word.c_str(), t) != errNone) return word;
    if (!drive && !t.exists()) return word;
    return t.exists() ? t.hostPath() : platform::view::join(t.hostFolder, t.comps.back());
}

// The terminal's interrupt, quit and stop keys belong to the child while it runs: this
// program ignores them (as system() does) and the child gets them with their default meaning.
constexpr int terminalSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
// Asked to end while the child runs, this program passes the request on and ends after the
// child, so that no child is left behind on the terminal.
constexpr int endSignals[] = {SIGTERM, SIGHUP};

volatile sig_atomic_t runningChild = 0;
volatile sig_atomic_t endRequest = 0;

void passOnEnd(int sig) {
    endRequest = sig;
    if (runningChild > 0) kill(static_cast<pid_t>(runningChild), sig);
}

class ChildSignals {
public:
    ChildSignals() {
        endRequest = 0;
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = SIG_IGN;
        for (size_t i = 0; i < std::size(terminalSignals); ++i)
            sigaction(terminalSignals[i], &action, &savedTerminal_[i]);
        action.sa_handler = passOnEnd;
        for (size_t i = 0; i < std::size(endSignals); ++i) {
            sigaction(endSignals[i], &action, &savedEnd_[i]);
            if (savedEnd_[i].sa_handler == SIG_IGN) sigaction(endSignals[i], &savedEnd_[i], nullptr);  // nohup
        }
    }
    ~ChildSignals() {
        runningChild = 0;
        for (size_t i = 0; i < std::size(terminalSignals); ++i)
            sigaction(terminalSignals[i], &savedTerminal_[i], nullptr);
        for (size_t i = 0; i < std::size(endSignals); ++i) sigaction(endSignals[i], &savedEnd_[i], nullptr);
    }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;

    // The child is running: an end asked for before it was known reaches it now.
    static void started(pid_t pid) {
        runningChild = pid;
        if (endRequest) kill(pid, endRequest);
    }

private:
    struct sigaction savedTerminal_[std::size(terminalSignals)] {};
    struct sigaction savedEnd_[std::size(endSignals)] {};
};

// Stops this program as the stop key would, until the shell continues it.
void stopWithChild() {
    struct sigaction standard {}, saved {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &saved);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &saved, nullptr);
}

// Waits for the child's end and gives its wait status. When the child stops (Ctrl+Z), this
// program stops after it, so that the shell sees the job stop only once the child has put the
// terminal back; continued, it continues the child too and waits again. The terminal stays
// the child's all along.
int waitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (!WIFSTOPPED(status)) return status;
        stopWithChild();
        kill(pid, SIGCONT);
    }
}

}  // namespace

uint16_t execute(const char* program, const uint8_t* tail) {
    platform::dosstate::Target t;
    if (const uint16_t r = platform::dosstate::locate(program, t)) return r;
    if (!t.exists()) return errFileNotFound;
    if (platform::dosstate::isFolder(t)) return errAccessDenied;
    const std::string path = t.hostPath();

    std::vector<std::string> args{path};
    for (const std::string& w : tailWords(tail)) args.push_back(childWord(w));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : terminalSignals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    int spawnError = 0;
    int status = 0;
    {
        const ChildSignals signals;
        platform::detail::suspendTerminal();
        pid_t pid = 0;
        spawnError = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
        if (spawnError == 0) {
            ChildSignals::started(pid);
            status = waitForChild(pid);
        }
        if (!endRequest) platform::detail::resumeTerminal();
    }
    posix_spawnattr_destroy(&attr);
    // The end asked for while the child ran, by this program's own handling of it; should that
    // handling go on, the terminal comes back as after any child.
    if (endRequest) {
        raise(endRequest);
        platform::detail::resumeTerminal();
    }

    if (spawnError != 0) {
        if (spawnError == ENOEXEC) return errInvalidFormat;
        if (spawnError == ENOMEM || spawnError == E2BIG) return errInsufficientMemory;
        return platform::dosstate::dosError(spawnError);
    }
    // Low byte the exit code; high byte 0 for a normal end, 1 for an end by a signal (as DOS
    // tells an end by Ctrl+Break), with the signal number in the low byte.
    if (WIFEXITED(status)) lastExitCode() = static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
    else if (WIFSIGNALED(status)) lastExitCode() = static_cast<uint16_t>(0x100 | (WTERMSIG(status) & 0xFF));
    else lastExitCode() = 0;
    return errNone;
}

uint16_t childExitCode() { return lastExitCode(); }

}  // namespace dos
