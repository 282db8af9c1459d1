// A form source as the parser reads it, before its layout: the window, the screen rows and
// choices in CP437, the attribute runs, and the items with their rules.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "form_compiler.h"
#include "forms/engine/form_resource.h"
#include "platform/pc/video.h"

namespace formc {

constexpr int kScreenColumns = bios::screenColumns;
constexpr int kScreenRows = bios::screenRows;

// The first fault of a source, at its line; compileForm reports it.
struct Fail {
    int line;
    std::string message;
};

[[noreturn]] inline void fail(int line, std::string message) { throw Fail{line, std::move(message)}; }

struct Rule {
    uint16_t code = 0;
    std::string data;
};

struct Item {
    int line = 0;
    form::ItemKind kind = form::textField;
    int column = 0, row = 0, width = 0, attribute = 0;
    uint8_t flags = 0;
    std::string data, result;
    std::vector<std::string> choices;  // CP437, padded to width
    std::vector<Rule> rules;
};

struct Run {
    uint8_t column, row, attribute, length;
};

struct Form {
    std::string id;    // five characters
    std::string name;  // lowerCamelCase, as in the source
    int formLine = 0;
    int windowLine = 0;
    int column = 0, row = 0, width = 0, height = 0;
    uint8_t windowFlags = 0, reserved = 0;
    bool hasPalette = false;
    std::array<uint8_t, form::paletteBytes> palette{};
    std::vector<std::string> screen;  // CP437 rows
    std::vector<Run> runs;
    std::vector<Item> items;
};

// The statements of one form source, checked against each other (throws Fail).
Form parseForm(const std::string& text);

// The bytes of the form's FormResource (throws Fail for a form over 64 KB).
void layOut(const Form& form, CompiledForm& out);

}  // namespace formc
