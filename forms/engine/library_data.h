// The library's data: the buffers that the twelve library forms point at. Every program's data
// structure begins with it, so library forms address it at the same offsets in both programs.
#pragma once
#include "forms/engine/field_buffer.h"

struct LibraryData {
    FieldBuffer<45> criticalMessage = blankField<FieldBuffer<45>>();  // form 00082: the error in words
    ResultBuffer<45> criticalAnswer = blankField<ResultBuffer<45>>();  // form 00082: 0 = Retry, 1 = Cancel
    FieldBuffer<2> diagColumn = blankField<FieldBuffer<2>>();          // form 00033
    FieldBuffer<2> diagRow = blankField<FieldBuffer<2>>();
    FieldBuffer<5> diagFormId = blankField<FieldBuffer<5>>();
};
