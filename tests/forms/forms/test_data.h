// Data structure of the compiler's fixture forms. The filler puts the buffers beyond 255 bytes so
// that both bytes of an offset are exercised.
#pragma once
#include <cstddef>
#include "forms/engine/field_buffer.h"

struct TestData {
    char filler[300];
    ResultBuffer<6> pick;   // 300 = 012Ch
    FieldBuffer<1> answer;  // 309 = 0135h
    NumericField<6> count;  // 312 = 0138h
};
static_assert(offsetof(TestData, pick) == 300);
static_assert(offsetof(TestData, answer) == 309);
static_assert(offsetof(TestData, count) == 312);
