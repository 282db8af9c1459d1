// The pop-ups of the fatal conditions of memory and record lists; the program ends after them.
#include "forms/engine/engine.h"
#include "forms/engine/runner_state.h"
#include "library_forms.h"
#include "runtime/fatal.h"

namespace {

// Turns a fatal condition raised by the runtime into a pop-up on the screen. Once
// installFatalPopups has registered showFatalPopUp, fatalForm picks the form for the condition and
// the form runner shows it.
uint8_t* fatalForm(FatalCondition condition) {
    switch (condition) {
    case FatalCondition::memoryRefused:
        return formMemoryRefusedPopup();
    case FatalCondition::listCreatedTwice:
        return formListCreatedTwicePopup();
    case FatalCondition::listNotFreed:
        return formListNotFreedPopup();
    case FatalCondition::listNotCreated:
        return formListNotCreatedPopup();
    case FatalCondition::noTransferBuffer:
        return formNoTransferBufferPopup();
    }
    // A value outside the enumerators still gets a form to show.
    return formMemoryRefusedPopup();
}

void showFatalPopUp(FatalCondition condition) {
    // With a form already running, the pop-up has to run nested inside it.
    if (engine::runnerState.form != nullptr) {
        engine::runNestedForm(fatalForm(condition));
    } else {
        runForm(fatalForm(condition));
    }
}

}  // namespace

void installFatalPopups() { setFatalHandler(showFatalPopUp); }
