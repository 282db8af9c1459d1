// The tracker core's part of QMK's data: scan tables, tracker-file state, report state and the
// buffers its forms point at.
#pragma once
#include <cstdint>
#include "forms/engine/field_buffer.h"
#include "runtime/record_list.h"

struct TrackerData {
    uint8_t placeholder;  // replaced by the tracker's fields
};
