// QMKLIST's start-up and key loop. Keys come as DOS function 08h gives them: a character, or 0
// and then the scan code of an extended key.
#include "lister/lister.h"

#include <cstring>

#include "forms/engine/engine.h"
#include "forms/engine/runner.h"
#include "lister/lister_data.h"
#include "lister/screen.h"
#include "lister/search.h"
#include "lister/settings.h"
#include "lister/utf8.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/video.h"
#include "qmklist_forms.h"

namespace {

using qmklist::noPosition;

namespace keys = platform::keys;

constexpr uint8_t defaultTextAttribute = 0x0B;

// The background stays open for the whole run; its second run closes it.
void runBackground() {
    runListerBackground({.showOnly = true});
}

// The message ends its line, so that the shell's prompt comes on a fresh one.
uint8_t failStart(const char* dollarTerminated) {
    runBackground();
    dos::writeString(dollarTerminated);
    dos::writeString("\r\n$");
    return 8;
}

bool endsWord(char c) { return c == ' ' || c == 0 || c == '\r'; }

// The first word of the text into the name buffer. A word too long for it is refused rather than
// cut, so that no other file is opened.
bool copyName(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    size_t n = 0;
    while (i + n < length && !endsWord(text[i + n])) ++n;
    if (n == 0 || n >= sizeof lister.fileName) return false;
    std::memcpy(lister.fileName, text + i, n);
    lister.fileName[n] = 0;
    return true;
}

bool takeFileName() {
    const dos::ProgramPrefix& prefix = dos::programPrefix();
    size_t length = prefix.tailLength < sizeof prefix.tail ? prefix.tailLength : sizeof prefix.tail;
    size_t i = 0;
    while (i < length && prefix.tail[i] == ' ') ++i;
    if (i < length && !endsWord(prefix.tail[i])) return copyName(prefix.tail, length);
    if (runFileNameWindow()) return false;
    return copyName(lister.nameInput.text, sizeof lister.nameInput.text);
}

void pageDown() {
    for (int n = 1; n < lister.textRows; ++n)
        if (!lister.window.lineDown(lister.topLine)) break;
}

void pageUp() {
    for (int n = 1; n < lister.textRows; ++n)
        if (!lister.window.lineUp(lister.topLine)) break;
}

void home() {
    lister.window.loadStart();
    lister.topLine = 0;
    lister.horizontalShift = 0;
}

// The navigation keys by scan code, Home (47h) to PgDn (51h). Grey minus, keypad 5 and grey plus
// move nothing: the message area is cleared and the screen drawn again.
void navigate(uint8_t scan) {
    ListerData& l = lister;
    switch (scan) {
    case keys::homeScan: home(); break;
    case keys::upScan: l.window.lineUp(l.topLine); break;
    case keys::pageUpScan: pageUp(); break;
    case keys::leftScan: l.horizontalShift = 0; break;
    case keys::rightScan:
        l.horizontalShift = static_cast<uint16_t>(l.horizontalShift + qmklist::shiftSetting());
        break;
    case keys::endScan: l.topLine = l.window.lastTop(l.topLine); break;
    case keys::downScan: l.window.lineDown(l.topLine); break;
    case keys::pageDownScan: pageDown(); break;
    default: break;  // greyMinusScan, keypadFiveScan, greyPlusScan
    }
}

void keyLoop() {
    bool redraw = true;
    for (;;) {
        if (redraw) qmklist::drawScreen();
        redraw = true;
        const uint8_t c = ascii::upper(dos::readCharNoEcho());
        const uint8_t scan = c == 0 ? dos::readCharNoEcho() : 0;
        if (c == keys::escChar || c == 'Q' || c == 'X') return;
        if (c != 'F' && c != 'N') lister.matchStart = lister.matchEnd = noPosition;
        if (c == 'F') {
            qmklist::searchCommand();
        } else if (c == 'N') {
            qmklist::findNext();
        } else if (c == 'U') {
            lister.utf8 ^= 1;
        } else if (c == keys::enterChar) {
            qmklist::showInPlace(runBlankMessage);
            pageDown();
        } else if (c == 0 && scan == keys::f1Scan) {
            runHelpScreen();
            redraw = false;  // the help screen put back the screen it covered
        } else if (c == 0 && scan >= keys::homeScan && scan <= keys::pageDownScan) {
            qmklist::showInPlace(runBlankMessage);
            navigate(scan);
        } else {
            redraw = false;
        }
    }
}

}  // namespace

uint8_t runLister() {
    installCriticalErrorHandler();
    initListerData();
    runBackground();
    if ((dos::version() & 0xFF) < 2) return failStart("Requires DOS 2.0 or above$");
    if (!takeFileName()) return failStart("File Not Found$");
    uint16_t handle = 0;
    if (dos::openFile(lister.fileName, 0, handle) != dos::errNone) return failStart("File Not Found$");
    if (!qmklist::takeScreenGeometry()) return failStart("Unsupported video mode$");
    const uint8_t attribute = qmklist::attrSetting();
    lister.textAttribute = attribute == 0 ? defaultTextAttribute : attribute;

    lister.window.attach(handle);
    home();
    lister.utf8 = qmklist::looksUtf8(lister.window.bytes, lister.window.validEnd());
    qmklist::showInPlace(runTopRow);
    qmklist::showInPlace(runBottomRow);
    keyLoop();

    dos::closeFile(handle);
    runBackground();
    bios::setCursor(0, 24, 0);
    return 0;
}
