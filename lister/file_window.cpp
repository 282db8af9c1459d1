// The file window: reads, moves and line steps. Every read goes through readAt, which counts a
// failed seek or read as no bytes, so a read error looks like the end of the file.
#include "lister/file_window.h"

#include <cstring>

#include "platform/dos/dos.h"

namespace qmklist {

namespace {

// The last `byte` in [first, last), or nullptr: eight bytes at a time, then byte by byte.
const uint8_t* findLast(const uint8_t* first, const uint8_t* last, uint8_t byte) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t pattern = ones * byte;
    const uint8_t* p = last;
    while (p - first >= 8) {
        uint64_t word;
        std::memcpy(&word, p - 8, 8);
        const uint64_t x = word ^ pattern;
        if ((x - ones) & ~x & highs) break;  // one of these eight bytes is it
        p -= 8;
    }
    while (p != first)
        if (*--p == byte) return p;
    return nullptr;
}

}  // namespace

void FileWindow::attach(uint16_t fileHandle) {
    handle = fileHandle;
    windowFileOffset = notLoaded;
    dataEnd = 0;
}

uint32_t FileWindow::readAt(uint64_t offset, uint8_t* into, uint32_t count) {
    uint32_t position = 0, got = 0;
    if (dos::seekFile(handle, 0, static_cast<int64_t>(offset), position) != dos::errNone) return 0;
    if (dos::readFile(handle, into, count, got) != dos::errNone) return 0;
    return got < count ? got : count;
}

void FileWindow::loadAt(uint64_t base) {
    windowFileOffset = base;
    const uint32_t got = readAt(base, bytes, windowBytes);
    dataEnd = got == windowBytes ? dataFull : static_cast<uint16_t>(got);
}

// The half that holds the offset becomes the upper half, so that the lines before it are near.
void FileWindow::reloadAround(uint64_t offset) {
    uint64_t base = offset / halfBytes * halfBytes;
    if (base >= halfBytes) base -= halfBytes;
    loadAt(base);
}

void FileWindow::moveForward() {
    std::memcpy(bytes, bytes + halfBytes, halfBytes);
    windowFileOffset += halfBytes;
    const uint32_t got = readAt(windowFileOffset + halfBytes, bytes + halfBytes, halfBytes);
    dataEnd = got == halfBytes ? dataFull : static_cast<uint16_t>(halfBytes + got);
}

// The old lower half becomes the upper half; it holds file data as far as the old window did.
void FileWindow::moveBackward() {
    std::memmove(bytes + halfBytes, bytes, halfBytes);
    const uint16_t oldEnd = dataEnd;
    windowFileOffset -= halfBytes;
    const uint32_t got = readAt(windowFileOffset, bytes, halfBytes);
    if (got < halfBytes)
        dataEnd = static_cast<uint16_t>(got);
    else if (oldEnd == dataFull || oldEnd >= halfBytes)
        dataEnd = dataFull;
    else
        dataEnd = static_cast<uint16_t>(halfBytes + oldEnd);
}

bool FileWindow::cover(uint64_t offset) {
    if (windowFileOffset == notLoaded) reloadAround(offset);
    for (;;) {
        if (offset >= windowFileOffset) {
            const uint64_t position = offset - windowFileOffset;
            if (position < validEnd()) return true;
            if (dataEnd != dataFull) return false;  // the file ends inside the window
            if (position < windowBytes + halfBytes) {
                moveForward();
                continue;
            }
        } else if (windowFileOffset - offset <= halfBytes) {
            moveBackward();
            continue;
        }
        reloadAround(offset);
        return offset - windowFileOffset < validEnd();
    }
}

int FileWindow::at(uint64_t offset) {
    return cover(offset) ? bytes[offset - windowFileOffset] : -1;
}

uint64_t FileWindow::knownEnd() const {
    if (windowFileOffset == notLoaded || dataEnd == dataFull) return noPosition;
    return windowFileOffset + dataEnd;
}

uint64_t FileWindow::findForward(uint64_t from, uint8_t byte, uint64_t limit) {
    for (uint64_t position = from; position < limit && cover(position);) {
        const uint32_t start = static_cast<uint32_t>(position - windowFileOffset);
        uint32_t span = validEnd() - start;
        if (limit - position < span) span = static_cast<uint32_t>(limit - position);
        if (const void* hit = std::memchr(bytes + start, byte, span))
            return windowFileOffset + static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - bytes);
        position += span;
    }
    return noPosition;
}

uint64_t FileWindow::findBackward(uint64_t before, uint8_t byte, uint64_t floor) {
    uint64_t position = before;  // the offsets from floor up to below it are searched
    while (position > floor) {
        if (!cover(position - 1)) {
            // The file has become shorter than the position: search from its end.
            position = knownEnd();
            continue;
        }
        const uint64_t low = floor > windowFileOffset ? floor : windowFileOffset;
        const uint8_t* hit = findLast(bytes + (low - windowFileOffset), bytes + (position - windowFileOffset), byte);
        if (hit) return windowFileOffset + static_cast<uint64_t>(hit - bytes);
        position = low;
    }
    return noPosition;
}

void FileWindow::loadStart() {
    if (windowFileOffset != 0) loadAt(0);
}

bool FileWindow::lineDown(uint64_t& line) {
    const uint64_t lineFeed = findForward(line, '\n');
    if (lineFeed == noPosition) return false;
    line = lineFeed + 1;
    return true;
}

// Back over the line feed that ends the previous line, then back to the line feed before it.
bool FileWindow::lineUp(uint64_t& line) {
    if (line == 0) return false;
    const uint64_t lineFeed = findBackward(line - 1, '\n');
    line = lineFeed == noPosition ? 0 : lineFeed + 1;
    return true;
}

uint64_t FileWindow::lastTop(uint64_t from) {
    uint64_t size = 0;
    if (dos::seekFile(handle, 2, 0, size) != dos::errNone) {
        while (lineDown(from)) {
        }
        return from;
    }
    reloadAround(size);
    // A file that grew since its size was taken ends further on.
    while (dataEnd == dataFull) moveForward();
    const uint64_t lineFeed = findBackward(knownEnd(), '\n');
    return lineFeed == noPosition ? 0 : lineFeed + 1;
}

}  // namespace qmklist
