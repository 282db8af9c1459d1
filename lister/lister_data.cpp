#include "lister/lister_data.h"

#include "forms/engine/runner.h"

ListerData lister{};

void initListerData() {
    lister = ListerData{};
    initField(lister.lib.criticalMessage);
    initField(lister.lib.criticalAnswer);
    initField(lister.lib.diagColumn);
    initField(lister.lib.diagRow);
    initField(lister.lib.diagFormId);
    initField(lister.searchText);
    initField(lister.nameInput);
    lister.matchStart = lister.matchEnd = qmklist::noPosition;
    setProgramData(&lister);
}
