// The critical-error pop-up: the error in words, Retry or Cancel.
#include <cstring>

#include "forms/engine/engine.h"
#include "forms/engine/library_data.h"
#include "forms/engine/runner_state.h"
#include "library_forms.h"
#include "platform/pc/critical_error.h"

namespace {

constexpr const char* criticalMessages[16] = {
    "Write Protected Disk. Drive",
    "Not Supported By DOS. Drive",
    "Not Ready (Is Door Open?) Drive",
    "DOS Indicated Bad Command Entered",
    "Invalid CRC (Checksum) on Drive",
    "Bad Disk Request on Drive",
    "Disk Seek Error on Drive",
    "Disk Format Not Known on Drive",
    "Disk Sector Not Found on Drive",
    "No Paper In Printer",
    "Disk Write Error on Drive",
    "Disk Read Error on Drive",
    "General Error Drive",
    "? Error? Drive",
    "? Error? Drive",
    "Invalid Disk Change Drive",
};
constexpr const char* unknownError = "Unknown Disk Error on Drive";
constexpr int messageWidth = 45;

// A character device is a printer port: it has no drive, and its errors are no disk's.
const char* deviceMessage(uint8_t code) {
    switch (code) {
    case dos::critical::noPaper:
        return "No Paper In Printer";
    case dos::critical::notReady:
        return "Printer Not Ready on";
    case dos::critical::writeFault:
        return "Printer Write Error on";
    case dos::critical::readFault:
        return "Printer Read Error on";
    default:
        return "Printer Error on";
    }
}

}  // namespace

void criticalErrorMessage(uint8_t code, uint8_t drive, char out[45], bool device) {
    const char* message = device ? deviceMessage(code) : code < 16 ? criticalMessages[code] : unknownError;
    int n = 0;
    while (n < messageWidth && message[n] != 0) {
        out[n] = message[n];
        ++n;
    }
    if (device) {
        // The port by its name: LPT1 for port 0.
        for (const char c : {' ', 'L', 'P', 'T', drive < 9 ? static_cast<char>('1' + drive) : '?'}) out[n++] = c;
    } else if (message[n] == 0 && n > 0 && out[n - 1] == 'e' && n + 3 <= messageWidth) {
        // Messages that end with "Drive" name the drive.
        out[n++] = ' ';
        out[n++] = drive < 26 ? static_cast<char>('A' + drive) : '?';
        out[n++] = ':';
    }
    while (n < messageWidth) out[n++] = ' ';
}

uint8_t criticalErrorHandler(uint8_t drive, uint8_t code, bool device) {
    auto* lib = reinterpret_cast<LibraryData*>(engine::dataAt(0, sizeof(LibraryData)));
    if (lib == nullptr) return dos::criticalFail;
    criticalErrorMessage(code, drive, lib->criticalMessage.text, device);
    // An answer that chooses no entry (Esc, Ctrl+Enter) counts as Cancel.
    lib->criticalAnswer.choiceIndex = 1;

    const bool cancelled = engine::runnerState.form != nullptr ? engine::runNestedForm(formCriticalErrorPopup())
                                                              : runForm(formCriticalErrorPopup());
    return !cancelled && lib->criticalAnswer.choiceIndex == 0 ? dos::criticalRetry : dos::criticalFail;
}

void installCriticalErrorHandler() { dos::setCriticalErrorHandler(criticalErrorHandler); }
