// The terminal backend: raw mode on /dev/tty, the alternate screen, window size, input through
// the key decoder, output through the terminal writer. Its signal handlers are in
// terminal_signals.cpp.
#include "platform/terminal/detail/terminal.h"
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include "platform/terminal/detail/key_decoder.h"
#include "platform/pc/detail/pc_state.h"
#include "platform/terminal/detail/terminal_writer.h"
#include "platform/pc/keyboard.h"
#include "platform/host/machine_config.h"

namespace platform::detail {
namespace {

// Alternate screen, no autowrap (the bottom-right cell must not scroll), application cursor
// and keypad keys, modifyOtherKeys so that Ctrl+Enter can be told from Enter.
constexpr char enterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?1h\x1b=\x1b[>4;2m";
// Button-event tracking: clicks, the wheel and drags, but no reports for a pointer moved with no
// button pressed.
constexpr char mouseOnSequence[] = "\x1b[?1002h\x1b[?1006h";
constexpr char leaveSequence[] =
    "\x1b[0m\x1b[?1006l\x1b[?1002l\x1b[>4m\x1b[?1l\x1b>\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";

constexpr int flushIntervalMs = 30;

// What the signal handlers reach, without locks.
int ttyFd = -1;
int wakePipe[2] = {-1, -1};
termios savedMode{}, rawMode{};
volatile sig_atomic_t active = 0;      // raw mode and alternate screen are on
volatile sig_atomic_t mouseOn = 0;
volatile sig_atomic_t suspended = 0;  // handed to a child: stops leave the terminal alone
bool ctrlCActsAsEsc = false;

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Console lines written to stdout and stderr while the screen is up; they follow the final
// screen.
std::string heldConsole[3];

void releaseConsole() {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (heldConsole[fd].empty()) continue;
        writeAll(fd, heldConsole[fd].data(), heldConsole[fd].size());
        heldConsole[fd].clear();
    }
}

}  // namespace

// write() and tcsetattr() only, as the signal handlers need.
void leaveTerminal() {
    if (!active) return;
    writeAll(ttyFd, leaveSequence, sizeof leaveSequence - 1);
    ::tcsetattr(ttyFd, TCSAFLUSH, &savedMode);
    active = 0;
}

void enterTerminal() {
    ::tcsetattr(ttyFd, TCSAFLUSH, &rawMode);
    writeAll(ttyFd, enterSequence, sizeof enterSequence - 1);
    if (mouseOn) writeAll(ttyFd, mouseOnSequence, sizeof mouseOnSequence - 1);
    active = 1;
}

bool terminalActive() { return active; }
bool terminalHandedToChild() { return suspended; }

void wakeInputWait() {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

namespace {

long long nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class TerminalBackend;

// Bytes read from the terminal, waiting for the decoder.
class TtyInput final : public ByteSource {
public:
    explicit TtyInput(TerminalBackend& owner) : owner_(owner) {}
    bool next(uint8_t& byte, int timeoutMs) override;
    std::deque<uint8_t> bytes;

private:
    TerminalBackend& owner_;
};

class TerminalBackend final : public Backend {
public:
    explicit TerminalBackend(ColourMode mode) : writer_(mode), input_(*this) {}

    void poll() override {
        readWaiting(0);
        decodeAll();
        if (nowMs() - lastFlush_ >= flushIntervalMs) flush();
    }

    bool wait(int timeoutMs) override {
        flush();
        if (!keyboardState().keys.empty()) return true;
        if (dead_) return false;
        readWaiting(timeoutMs);
        decodeAll();
        return !dead_ || !keyboardState().keys.empty();
    }

    void flush() override {
        lastFlush_ = nowMs();
        if (!active) return;
        std::string out;
        if (tooSmall_) return;
        writer_.render(out);
        if (!out.empty()) writeAll(ttyFd, out.data(), out.size());
    }

    void suspend() override {
        flush();
        suspended = 1;
        leaveTerminal();
    }

    void resume() override {
        suspended = 0;
        enterTerminal();
        checkSize();
        writer_.invalidate();
        flush();
    }

    void finish() override {
        if (active) {
            flush();
            leaveTerminal();
            // A screen wider or taller than the terminal would only wrap into the scrollback.
            checkSize();
            if (!tooSmall_) {
                std::string out;
                writer_.renderFinal(out);
                writeAll(ttyFd, out.data(), out.size());
            }
        }
        releaseConsole();
        ::tcflush(ttyFd, TCIFLUSH);  // keys typed ahead are not for the shell
    }

    void enableMouse() override {
        if (mouseOn) return;
        mouseOn = 1;
        if (active) writeAll(ttyFd, mouseOnSequence, sizeof mouseOnSequence - 1);
    }

    bool isHeadless() const override { return false; }
    bool dead() const { return dead_; }

    // While the terminal is smaller than the screen it shows only the request to enlarge it,
    // and what is typed at that request is not acted on.
    void checkSize() {
        winsize ws{};
        if (::ioctl(ttyFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return;  // size unknown
        const bool small = ws.ws_col < bios::screenColumns || ws.ws_row < bios::screenRows;
        if (small && active) {
            std::string out;
            writer_.renderTooSmall(out, ws.ws_col, ws.ws_row);
            writeAll(ttyFd, out.data(), out.size());
        } else if (!small) {
            writer_.invalidate();
        }
        // A button held when the request came up is never seen released.
        if (small) mouseState().buttons = mouseState().pressed = 0;
        tooSmall_ = small;
    }

    // Waits up to timeoutMs for bytes (or a wake-up) and reads what is there.
    void readWaiting(int timeoutMs) {
        if (dead_) return;
        pollfd fds[2] = {{ttyFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        int n = ::poll(fds, 2, timeoutMs);
        if (n < 0) return;  // a signal: the caller polls again
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakePipe[0], drain, sizeof drain) > 0) {
            }
            checkSize();
            flush();
        }
        if (fds[0].revents & POLLIN) {
            uint8_t buf[1024];
            const ssize_t got = ::read(ttyFd, buf, sizeof buf);
            if (got > 0) {
                input_.bytes.insert(input_.bytes.end(), buf, buf + got);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                dead_ = true;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            dead_ = true;
        }
    }

private:
    // With modifyOtherKeys (and the CSI u form) a terminal reports Ctrl+C and Ctrl+Z as
    // sequences, which the line discipline never sees: raise what the plain byte would have.
    // A Ctrl+C that acts as Esc does so only where there is a screen to act on.
    bool signalledKey(uint16_t key) const {
        const uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        if (key == keys::ctrlCKey && (ctrlCActsAsEsc ? tooSmall_ : savedMode.c_cc[VINTR] == ch))
            return ::raise(SIGINT) == 0;
        if (key == keys::ctrlZKey && savedMode.c_cc[VSUSP] == ch) return ::raise(SIGTSTP) == 0;
        return false;
    }

    // Keys and clicks given at the enlarge request are dropped: the user cannot see what
    // they would act on.
    void decodeAll() {
        while (!input_.bytes.empty()) {
            const Decoded d = decoder_.decode(input_);
            if (d.kind == Decoded::Kind::nothing) break;
            if (d.kind == Decoded::Kind::key && !signalledKey(d.key) && !tooSmall_)
                queueKey(d.key == keys::ctrlCKey && ctrlCActsAsEsc ? uint16_t{keys::escKey} : d.key);
            else if (d.kind == Decoded::Kind::mouse && !tooSmall_) mouseReport(d.buttons, d.column, d.row);
        }
    }

    TerminalWriter writer_;
    KeyDecoder decoder_;
    TtyInput input_;
    long long lastFlush_ = 0;
    bool tooSmall_ = false;
    bool dead_ = false;
};

bool TtyInput::next(uint8_t& byte, int timeoutMs) {
    if (takePushed(byte)) return true;
    // A wake-up (a resize) does not cut short the wait for the rest of a sequence.
    const long long deadline = nowMs() + timeoutMs;
    for (long long left = timeoutMs; bytes.empty() && left > 0 && !owner_.dead(); left = deadline - nowMs())
        owner_.readWaiting(static_cast<int>(left));
    if (bytes.empty()) return false;
    byte = bytes.front();
    bytes.pop_front();
    return true;
}

}  // namespace

void setCtrlCActsAsEsc(bool actsAsEsc) { ctrlCActsAsEsc = actsAsEsc; }

bool holdConsoleOutput(int fd, const char* text, size_t size) {
    if (!active || (fd != STDOUT_FILENO && fd != STDERR_FILENO) || !::isatty(fd)) return false;
    heldConsole[fd].append(text, size);
    return true;
}

bool hasControllingTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool tty = ::isatty(fd) != 0;
    ::close(fd);
    return tty;
}

std::unique_ptr<Backend> openTerminalBackend() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (!::isatty(fd) || ::tcgetattr(fd, &savedMode) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    ttyFd = fd;
    rawMode = savedMode;
    rawMode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    rawMode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // ISIG stays on: Ctrl+C ends the program (the handler restores the terminal first) and
    // Ctrl+Z suspends it. Where Ctrl+C acts as Esc, the terminal sends it as the byte 03h.
    rawMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    if (ctrlCActsAsEsc) rawMode.c_cc[VINTR] = _POSIX_VDISABLE;
    rawMode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    rawMode.c_cflag |= CS8;
    rawMode.c_cc[VMIN] = 0;
    rawMode.c_cc[VTIME] = 0;

    ColourMode mode = ColourMode::ansi16;
    if (videoState().mode == 7) {
        mode = ColourMode::mono;
    } else if (const char* ct = std::getenv("COLORTERM");
               ct != nullptr && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0)) {
        mode = ColourMode::trueColour;
    }
    auto backend = std::make_unique<TerminalBackend>(mode);
    installTerminalSignals();
    std::atexit([] {  // an exit that does not pass platform::end
        leaveTerminal();
        releaseConsole();
    });
    enterTerminal();
    backend->checkSize();
    return backend;
}

}  // namespace platform::detail
