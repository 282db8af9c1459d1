// The deferred alert line, the menu notice line, field copies and the stamp.
#include "qmk_data/alerts.h"
#include <cstring>
#include "forms/engine/runner.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"

namespace {

// Fills the whole field: a message longer than W is cut, a shorter one is padded with spaces, and
// no terminator is added.
template <size_t W>
void setLineText(FieldBuffer<W>& field, const char* message) {
    size_t i = 0;
    for (; i < W && message[i]; ++i) field.text[i] = message[i];
    for (; i < W; ++i) field.text[i] = ' ';
}

// Keeps the last two decimal digits, so 7 gives "07" and 123 gives "23"; adds no terminator.
void twoDigits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

// Stores the text only; showAlertLine draws it. A second post before hideAlertLine replaces the
// first.
void postAlert(const char* message) {
    setLineText(qmk.shell.alertText, message);
    qmk.shell.alertPending = 1;
}

void showAlertLine() {
    if (qmk.shell.alertPending) runAlertLine();
}

bool hideAlertLine(bool cancelled) {
    if (qmk.shell.alertPending) {
        // The flag is cleared only after this restoring run, so a repeated call just returns its
        // argument.
        runAlertLine({.forceRestore = true});
        qmk.shell.alertPending = 0;
    }
    return cancelled;
}

void postMenuNotice(const char* message) {
    setLineText(qmk.shell.menuNoticeText, message);
    qmk.shell.menuNoticePending = 1;
}

void copyToField(char* destination, char* source, int width) {
    bool upcase = qmk.shell.upcaseNextCopy != 0;
    // The request holds for one copy and is used up even by an empty source. Upcasing also changes
    // source itself, which must therefore be writable.
    qmk.shell.upcaseNextCopy = 0;
    int i = 0;
    for (; i < width && source[i]; ++i) {
        if (upcase) source[i] = ascii::upper(source[i]);
        destination[i] = source[i];
    }
    for (; i < width; ++i) destination[i] = ' ';
}

void copyFarToField(char* destination, const char* source, int width) {
    int i = 0;
    for (; i < width && source[i]; ++i) destination[i] = source[i];
    for (; i < width; ++i) destination[i] = ' ';
}

// Writes 11 characters and a terminator: 21 December 2026, 09:05 becomes "26122109:05".
void stampNow() {
    uint16_t year;
    uint8_t month, day, dayOfWeek, hour, minute, second, hundredths;
    dos::getDate(year, month, day, dayOfWeek);
    dos::getTime(hour, minute, second, hundredths);
    char* stamp = qmk.shell.nowStamp;
    twoDigits(stamp, year % 100);
    twoDigits(stamp + 2, month);
    twoDigits(stamp + 4, day);
    twoDigits(stamp + 6, hour);
    stamp[8] = ':';
    twoDigits(stamp + 9, minute);
    stamp[11] = 0;
}
