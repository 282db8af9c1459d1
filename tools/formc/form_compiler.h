// One form source file to the bytes of its FormResource.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One byte of a compiled form: a value, or a half of a member's offset in the data structure
// (the C++ compiler resolves those, so they stay symbolic here).
struct FormByte {
    enum Kind : uint8_t { Value, OffsetLow, OffsetHigh } kind = Value;
    uint8_t value = 0;
    std::string member;  // for OffsetLow / OffsetHigh
    int line = 0;        // source line that names the member
};

// A member that the form names: its offset must fit 16 bits; for a field (text, output, menu
// or list result) its `.text` must be `width` characters wide.
struct MemberUse {
    std::string member;
    int line = 0;
    int textWidth = 0;  // 0: no width check (record-list descriptors)
};

// A labelled stretch of the bytes, for readable generated code.
struct FormPart {
    size_t start = 0;
    std::string label;
};

struct CompiledForm {
    std::string name;  // lowerCamelCase: "determineDialog" names formDetermineDialog(), runDetermineDialog()
    std::string path;  // the source file as named on the command line
    int formLine = 0;  // the line of its 'form' statement
    std::vector<FormByte> bytes;
    std::vector<FormPart> parts;
    std::vector<MemberUse> members;
};

struct FormError {
    int line = 0;
    std::string message;
};

// Compiles the text of one form source. Returns false with `error` set on the first fault.
bool compileForm(const std::string& path, const std::string& text, CompiledForm& out,
                 FormError& error);

