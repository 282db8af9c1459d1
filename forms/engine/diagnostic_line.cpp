// The diagnostic bottom line (Ctrl+minus): the cursor cell and the running FormId on row 24.
#include <cstring>

#include "forms/engine/library_data.h"
#include "forms/engine/runner_state.h"
#include "library_forms.h"
#include "platform/pc/video.h"

namespace engine {

namespace {

constexpr int bottomRowOffset = (bios::screenRows - 1) * bios::screenColumns * 2;
constexpr int rowBytes = bios::screenColumns * 2;
bool lineOn = false;

void twoDigits(uint8_t value, char* text) {
    text[0] = static_cast<char>('0' + value / 10 % 10);
    text[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

bool diagnosticLineOn() { return lineOn; }

void resetDiagnosticLine() { lineOn = false; }

void toggleDiagnosticLine() {
    uint8_t* bottom = bios::videoMemory() + bottomRowOffset;
    uint8_t* kept = saveArea + saveStackBytes;
    if (lineOn) {
        std::memcpy(bottom, kept, rowBytes);
    } else {
        std::memcpy(kept, bottom, rowBytes);
    }
    lineOn = !lineOn;
}

void showDiagnosticLine() {
    auto* lib = reinterpret_cast<LibraryData*>(dataAt(0, sizeof(LibraryData)));
    if (lib == nullptr) return;
    twoDigits(runnerState.cursorColumn, lib->diagColumn.text);
    twoDigits(runnerState.cursorRow, lib->diagRow.text);
    std::memcpy(lib->diagFormId.text, runnerState.formId, 5);
    // The line is no window of the program: it leaves the kept status window as it was.
    const bool kept = keptStatusWindow;
    keptStatusWindow = false;
    runNestedForm(formDiagnosticLine());
    keptStatusWindow = kept;
}

}  // namespace engine
