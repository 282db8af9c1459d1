// The display and input adapter behind the BIOS services: the terminal backend or the headless one.
#pragma once
#include <memory>

namespace platform::detail {

class Backend {
public:
    virtual ~Backend() = default;
    // Takes in input that is already waiting, without blocking; flushes when a flush is due.
    virtual void poll() = 0;
    // Flushes, then waits up to timeoutMs (-1 = no limit) for input. False when no input can
    // ever come, so that a key read does not wait forever.
    virtual bool wait(int timeoutMs) = 0;
    // Sends changed cells now.
    virtual void flush() = 0;
    // Hands the terminal to a child and takes it back.
    virtual void suspend() {}
    virtual void resume() {}
    // Restores the terminal for good at the end of the program.
    virtual void finish() {}
    // Turns on mouse reports (the program reset the mouse driver).
    virtual void enableMouse() {}
    virtual bool isHeadless() const = 0;
};

Backend& backend();
void setBackend(std::unique_ptr<Backend> next);
std::unique_ptr<Backend> makeHeadlessBackend();

// Hand the terminal to a child (cooked mode, cursor shown, mouse off) and take it back (raw
// mode, full repaint from video memory).
inline void suspendTerminal() { backend().suspend(); }
inline void resumeTerminal() { backend().resume(); }

}  // namespace platform::detail
