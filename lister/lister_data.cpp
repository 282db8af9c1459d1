/*
 * Resets the lister's data in place, so its address stays the same.
 */
#include "lister/lister_data.h"

#include "forms/engine/runner.h"

ListerData lister{};

void initListerData() {
    lister = ListerData{};
    setProgramData(&lister);
}
