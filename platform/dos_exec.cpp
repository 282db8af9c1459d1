// EXEC of a child program (no shell), its exit code, and the end of the program.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/detail/dos_state.h"
#include "platform/detail/internal.h"
#include "platform/dos.h"
#include "platform/dos_process.h"
#include "platform/machine.h"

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

    // As system() does: the parent ignores the terminal's interrupt keys while it waits, the
    // child gets them with their default meaning.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    platform::detail::suspendTerminal();
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    int status = 0;
    if (spawnError == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    platform::detail::resumeTerminal();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    posix_spawnattr_destroy(&attr);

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

void exitProgram(uint8_t code) { platform::end(code); }

}  // namespace dos
