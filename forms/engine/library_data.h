// The library's data: the buffers that the twelve library forms point at. Every program's data
// structure begins with it, so library forms address it at the same offsets in both programs.
#pragma once
#include "forms/engine/field_buffer.h"

struct LibraryData {
    // the critical-error pop-up: the error in words, and 0 = Retry, 1 = Cancel
    FieldBuffer<45> criticalMessage = blankField<FieldBuffer<45>>();
    ResultBuffer<45> criticalAnswer = blankField<ResultBuffer<45>>();
    // the diagnostic line
    FieldBuffer<2> diagColumn = blankField<FieldBuffer<2>>();
    FieldBuffer<2> diagRow = blankField<FieldBuffer<2>>();
    FieldBuffer<5> diagFormId = blankField<FieldBuffer<5>>();
};
