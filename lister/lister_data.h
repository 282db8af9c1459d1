// QMKLIST's data: the library's data first, then the lister's own.
#pragma once
#include <cstddef>
#include "forms/engine/library_data.h"

struct ListerData {
    LibraryData lib;
};
static_assert(offsetof(ListerData, lib) == 0);

extern ListerData lister;
