// Buffers in a program's data that form items point at.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// A dialog field: width characters, a terminator byte, a byte holding the width.
template <size_t W>
struct FieldBuffer {
    char text[W];
    char terminator;
    uint8_t width;
};
// The result buffer of a ChoiceMenu or PickList: a FieldBuffer and the chosen entry's number.
template <size_t W>
struct ResultBuffer {
    char text[W];
    char terminator;
    uint8_t width;
    uint8_t choiceIndex;
};
// A numeric output field: the 16-bit value directly in front of its FieldBuffer.
template <size_t W>
struct NumericField {
    uint16_t value;
    char text[W];
    char terminator;
    uint8_t width;
};
#pragma pack(pop)

// Blank text, NUL terminator, width byte: the state every field starts in.
template <class F>
constexpr void initField(F& field) {
    for (auto& c : field.text) c = ' ';
    field.terminator = 0;
    field.width = static_cast<uint8_t>(sizeof(field.text));
}

// A field in its start state, usable as a member's default so that every buffer is ready when
// its data structure is value-initialised.
template <class F>
constexpr F blankField() {
    F field{};
    initField(field);
    return field;
}
