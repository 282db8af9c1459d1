// Thin DOS services: files by handle, console lines, memory blocks, text-file reads and the
// timed pause.
#include "runtime/dos_services.h"
#include <algorithm>
#include <string>
#include "platform/pc/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/pc/keyboard.h"
#include "runtime/fatal.h"


bool fileOpenRead(const char* path, uint16_t& handle) {
    return dos::openFile(path, 0, handle) == dos::errNone;
}

bool fileCreate(const char* path, uint16_t& handle) {
    return dos::createFile(path, 0, handle) == dos::errNone;
}

void fileClose(uint16_t handle) { dos::closeFile(handle); }

bool replacementCreate(const char* path, uint16_t& handle) {
    return dos::createReplacement(path, handle) == dos::errNone;
}

bool replacementClose(uint16_t handle, bool complete) {
    if (complete) return dos::commitReplacement(handle) == dos::errNone;
    // Giving up skips the commit, so nothing takes the target's place; the false that follows
    // means "not replaced", whether or not this close succeeded.
    dos::closeFile(handle);
    return false;
}

bool writeLine(uint16_t handle, const std::string& text) {
    const std::string line = text + "\r\n";
    uint32_t written = 0;
    // The count is checked as well as the error, because DOS reports a full disk as a successful
    // write that came up short.
    return dos::writeFile(handle, line.data(), static_cast<uint32_t>(line.size()), written) == dos::errNone &&
           written == line.size();
}

Segment memAlloc(uint32_t paragraphs) {
    Segment segment = 0;
    // Sizes are in paragraphs of 16 bytes. Since fatal does not return, callers get only a granted
    // block and need no check of their own.
    if (dos::allocateMemory(paragraphs, segment) != dos::errNone)
        fatal(FatalCondition::memoryRefused);
    return segment;
}

void memFree(Segment segment) {
    if (dos::freeMemory(segment) != dos::errNone) fatal(FatalCondition::memoryRefused);
}

bool TextFile::textFileOpen(const char* path) {
    open = dos::openFile(path, 0, textHandle) == dos::errNone;
    return open;
}

bool TextFile::textFileOpenRegular(const char* path) {
    open = dos::openRegularFile(path, true, textHandle) == dos::errNone;
    return open;
}

bool TextFile::textFileRead(uint32_t count) {
    // Cleared first, so a read that stops at a missing buffer does not leave the previous read's
    // count behind.
    textBytesRead = 0;
    uint8_t* buffer = dos::farPointer(textBufferSegment, 0);
    if (!buffer) return false;
    // Never more than the caller's block holds.
    count = std::min(count, dos::blockSize(textBufferSegment));
    return dos::readFile(textHandle, buffer, count, textBytesRead) == dos::errNone;
}

void TextFile::textFileClose() {
    // The flag makes a second close harmless and keeps a file that never opened from closing
    // handle 0, the field's initial value.
    if (open) fileClose(textHandle);
    open = false;
}

void waitTicksOrKey(uint16_t ticks) {
    bool midnight = false;
    const uint16_t start = static_cast<uint16_t>(bios::ticks(midnight));
    for (;;) {
        // Only the low word is kept: from start 65534 to now 3 the difference is -65531, which the
        // cast below turns into 5 elapsed ticks.
        const uint16_t now = static_cast<uint16_t>(bios::ticks(midnight));
        // The tick count restarts at midnight, so a difference across it would be meaningless; the
        // pause ends early instead.
        if (midnight || bios::keyAvailable()) return;
        // Elapsed ticks, so a pause that spans a wrap of the low word is not cut short.
        if (static_cast<uint16_t>(now - start) >= ticks) return;
    }
}
