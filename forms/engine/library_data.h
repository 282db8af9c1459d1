// The library's data: the buffers that the twelve library forms point at. Every program's data
// structure begins with it, so library forms address it at the same offsets in both programs.
#pragma once
#include "forms/engine/field_buffer.h"

struct LibraryData {
    FieldBuffer<45> criticalMessage;  // form 00082: the error in words
    ResultBuffer<45> criticalAnswer;  // form 00082: 0 = Retry, 1 = Cancel
    FieldBuffer<2> diagColumn;        // form 00033
    FieldBuffer<2> diagRow;
    FieldBuffer<5> diagFormId;
};
