// INT 17h over the printer sinks of the machine configuration: a host file or device opened for
// append, or a command ("|lp -d office") started without a shell that reads the bytes on its
// standard input. A print job lasts until the program ends it (endPrintJob), next waits for a
// key, or ends, so that a command sees the end of its input once the report has been sent.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <vector>
#include "platform/pc/critical_error.h"
#include "platform/pc/detail/faults.h"
#include "platform/host/detail/pipe_write.h"
#include "platform/pc/detail/pc_state.h"
#include "platform/host/machine_config.h"
#include "platform/pc/printer.h"

extern char** environ;

namespace platform::detail {
namespace {

constexpr uint8_t healthy = bios::printerSelected | bios::printerNotBusy;

struct Port {
    std::string sink;   // "" none, "/path", "|command args"
    int fd = -1;
    pid_t child = -1;
    uint8_t status = 0;
};

Port ports[2];

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Starts the command with a pipe on its standard input; its output goes to /dev/null so that
// nothing it says disturbs the screen. Returns the errno of a failure.
int startCommand(Port& port, const std::string& command) {
    std::vector<std::string> args = words(command);
    if (args.empty()) return ENOENT;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return rc;
    }
    port.fd = fds[1];
    port.child = pid;
    return 0;
}

int openSink(Port& port) {
    if (port.sink[0] == '|') return startCommand(port, port.sink.substr(1));
    port.fd = ::open(port.sink.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    return port.fd < 0 ? errno : 0;
}

// Closes the sink and waits for its command; false when the close failed or the command ended
// in failure (lp to a queue that does not exist or refuses jobs).
bool endJob(Port& port) {
    bool taken = true;
    if (port.fd >= 0 && ::close(port.fd) != 0 && errno != EINTR) taken = false;
    port.fd = -1;
    if (port.child > 0) {
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(port.child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (done == port.child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) taken = false;
    }
    port.child = -1;
    return taken;
}

int writeByte(int fd, uint8_t byte) {
    const long n = writeWithoutPipeSignal(fd, &byte, 1);
    return n == 1 ? 0 : n < 0 ? errno : EIO;
}

}  // namespace

void configurePrinters(const MachineConfig& config) {
    closePrinters();
    ports[0].sink = config.lpt1;
    ports[1].sink = config.lpt2;
    for (Port& p : ports) p.status = p.sink.empty() ? uint8_t{bios::printerTimeout} : healthy;
}

void endPrintJobs() {
    for (Port& p : ports) endJob(p);
}

void closePrinters() { endPrintJobs(); }

}  // namespace platform::detail

namespace bios {

using platform::detail::ports;

uint8_t printByte(uint8_t port, uint8_t byte) {
    if (port > 1 || ports[port].sink.empty()) return printerTimeout;
    auto& p = ports[port];
    for (;;) {
        // A sink that cannot be opened (a file in a missing folder, no such command) is a
        // printer that is not ready; one that fails a write has a write error.
        int err = 0;
        bool openFailed = false;
        if (p.fd < 0) {
            err = platform::detail::openSink(p);
            openFailed = err != 0;
        }
        if (err == 0) err = platform::detail::writeByte(p.fd, byte);
        if (err == 0) {
            p.status = platform::detail::healthy;
            return p.status;
        }
        platform::detail::endJob(p);
        // A command that stopped reading has ended its job (lp refused the queue): a retry
        // would send the rest of the report as a job of its own.
        if (err == EPIPE) return p.status = printerIoError;
        const uint8_t code = err == ENOSPC ? dos::critical::noPaper
                             : openFailed ? dos::critical::notReady
                                          : dos::critical::writeFault;
        if (platform::detail::raiseCriticalError(port, code, true) != dos::criticalRetry) {
            p.status = err == ENOSPC ? uint8_t{printerOutOfPaper | printerSelected} : uint8_t{printerIoError};
            return p.status;
        }
    }
}

uint8_t endPrintJob(uint8_t port) {
    if (port > 1 || ports[port].sink.empty()) return printerTimeout;
    auto& p = ports[port];
    if (p.fd >= 0 && !platform::detail::endJob(p)) p.status = printerIoError;
    return p.status;
}

uint8_t printerStatus(uint8_t port) {
    if (port > 1 || ports[port].sink.empty()) return printerTimeout;
    return ports[port].status;
}

}  // namespace bios
