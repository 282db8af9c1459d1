// The pop-ups of the fatal conditions of memory and record lists; the program ends after them.
#include "forms/engine/engine.h"
#include "forms/engine/runner_state.h"
#include "library_forms.h"
#include "runtime/dos_services.h"
#include "runtime/fatal.h"

namespace {

uint8_t* fatalForm(FatalCondition condition) {
    switch (condition) {
    case FatalCondition::memoryRefused:
        return form00041();
    case FatalCondition::listCreatedTwice:
        return form00042();
    case FatalCondition::listNotFreed:
        return form00043();
    case FatalCondition::listNotCreated:
        return form00046();
    case FatalCondition::noTransferBuffer:
        return form00081();
    }
    return form00041();
}

void showFatalPopUp(FatalCondition condition) {
    formRequest = FormRequest{};
    pauseTicks = 0;
    if (engine::runnerState.form != nullptr) {
        engine::runNestedForm(fatalForm(condition));
    } else {
        runForm(fatalForm(condition));
    }
}

}  // namespace

void installFatalPopups() { setFatalHandler(showFatalPopUp); }
