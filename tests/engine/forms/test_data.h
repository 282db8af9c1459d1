// The data that the engine's test forms point at. The library's data comes first, as in every
// program, so that the library pop-ups work in the tests too.
#pragma once
#include <cstddef>
#include "forms/engine/field_buffer.h"
#include "forms/engine/library_data.h"
#include "runtime/record_list.h"

struct TestData {
    LibraryData lib;
    ResultBuffer<20> menuChoice;
    RecordList list;
    ResultBuffer<10> listChoice;
    FieldBuffer<8> name;
    FieldBuffer<3> lines;     // 1-99, must not be blank
    FieldBuffer<1> answer;    // Y or N, either case
    FieldBuffer<1> option;    // defaults to N
    FieldBuffer<8> required;  // must not be blank
    FieldBuffer<10> status;
    NumericField<6> count;    // with thousands commas
    NumericField<5> small;
};
static_assert(offsetof(TestData, lib) == 0);

extern TestData testData;
