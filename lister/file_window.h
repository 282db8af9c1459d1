// The lister's view of its file: a 32 KiB window of file bytes that moves through the file in
// 16 KiB steps, and the line steps over it. The whole file is never held.
//
// Positions are file offsets (64 bits, so files beyond 4 GiB are shown whole); the window is a
// cache over them. A step that runs past either end of the window moves it by one half, so
// reading through the file costs one 16 KiB read per step; a position far from the window (the
// start of a line longer than the window) reloads the window around it.
#pragma once
#include <cstdint>

namespace qmklist {

constexpr uint32_t halfBytes = 16384;
constexpr uint32_t windowBytes = 2 * halfBytes;
constexpr uint16_t dataFull = 0xFFFF;             // dataEnd: the whole window holds file data
constexpr uint64_t notLoaded = UINT64_MAX;        // windowFileOffset before the first load
constexpr uint64_t noPosition = UINT64_MAX;

struct FileWindow {
    uint8_t bytes[windowBytes];
    uint16_t handle;
    uint64_t windowFileOffset;
    uint16_t dataEnd;  // window position where the file's data ends, or dataFull

    // A window with nothing loaded, reading from an open DOS handle.
    void attach(uint16_t fileHandle);

    // The byte at a file offset, the window moved as needed; -1 at (or past) the end of the file.
    int at(uint64_t offset);
    // Offset of the first `byte` at or after `from` and before `limit`; noPosition when none.
    uint64_t findForward(uint64_t from, uint8_t byte, uint64_t limit = noPosition);
    // Offset of the last `byte` before `before` and at or after `floor`; noPosition when none.
    uint64_t findBackward(uint64_t before, uint8_t byte, uint64_t floor = 0);
    // The offset where the file's data ends, if the window holds it (else noPosition).
    uint64_t knownEnd() const;

    // Home: the first 32 KiB, unless the window already starts the file.
    void loadStart();
    // Line steps from a line start: true when the position moved.
    bool lineDown(uint64_t& line);
    bool lineUp(uint64_t& line);
    // Where line-down steps from `from` come to rest: the end of a file that ends with a line feed
    // (or is empty), else the start of its last line. Found from the end of the file, so that End
    // costs the same on any length of file.
    uint64_t lastTop(uint64_t from);

    // The window's valid bytes: window positions [0, validEnd()).
    uint32_t validEnd() const { return dataEnd == dataFull ? windowBytes : dataEnd; }
    // Brings `offset` into the window when the file holds it; false at or past the end.
    bool cover(uint64_t offset);
    // Moves the window one half forward (the window must be full).
    void moveForward();

private:
    void moveBackward();
    void reloadAround(uint64_t offset);
    void loadAt(uint64_t base);
    uint32_t readAt(uint64_t offset, uint8_t* into, uint32_t count);
};

}  // namespace qmklist
