// QMKLIST's data, handed to the form engine as the program's data.
#include "lister/lister_data.h"

#include "forms/engine/runner.h"

ListerData lister{};

void initListerData() {
    lister = ListerData{};
    setProgramData(&lister);
}
