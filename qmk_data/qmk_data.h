// QMK's data: one standard-layout structure, so that a form item's data offset is the offset of
// its buffer in here. The library's data comes first (library forms address it at offset 0).
#pragma once
#include <cstddef>
#include <type_traits>
#include "forms/engine/library_data.h"
#include "qmk_data/shell_data.h"
#include "qmk_data/tracker_data.h"

struct QmkData {
    LibraryData lib;
    ShellData shell;
    TrackerData tracker;
};
static_assert(std::is_standard_layout_v<QmkData>);
static_assert(offsetof(QmkData, lib) == 0);

extern QmkData qmk;
