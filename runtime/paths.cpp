// Paths in their working form (backslash as 01h, upper case) and back, search patterns, and
// the parts of a path.
#include "platform/dos/dos.h"
#include "runtime/text.h"
#include "platform/host/ascii.h"

namespace {
constexpr int pathBufferBytes = 70;
bool endsWord(char c) { return c == ' ' || c == 0; }
}  // namespace

void pathWorkingForm(char* path70) {
    for (int i = 0; i < pathBufferBytes && !endsWord(path70[i]); ++i) {
        char& c = path70[i];
        if (c == '*') {
            // Blank out a trailing search pattern, within the buffer.
            for (int k = i; k < i + 5 && k < pathBufferBytes; ++k) path70[k] = ' ';
            return;
        }
        if (c == '\\') c = workingBackslash;
        else c = ascii::upper(c);
    }
}

void restoreBackslashes(char* text) {
    for (; !endsWord(*text); ++text)
        if (*text == workingBackslash) *text = '\\';
}

char* findWildcard(char* path70) {
    for (int i = 0; i < pathBufferBytes; ++i)
        if (path70[i] == '*') return path70 + i;
    return path70 + pathBufferBytes - 1;
}

char* appendAllFiles(char* terminator) {
    char* p = terminator;
    if (p[-1] != '\\') *p++ = '\\';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    *p = 0;
    return p;
}

char* lastPathComponent(char* path) {
    int end = 0;
    while (end < 60 && !endsWord(path[end])) ++end;
    for (int i = end - 1; i >= 1; --i)
        if (path[i] == '\\') return path + i + 1;
    return nullptr;
}

int countBackslashes(const char*& path) {
    int count = 0;
    for (; !endsWord(*path); ++path)
        if (*path == '\\') ++count;
    return count;
}

void selectDrive(char letter) { dos::selectDrive(static_cast<uint8_t>(letter - 'A')); }
