// The form source's statements: words and strings, numbers, blocks, and the checks that need
// only the source (placement inside the window, widths, rule strings, CP437 characters).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

#include "cp437.h"
#include "form_source.h"

namespace formc {
namespace {

// Turns the text of a form source into a Form, stopping at the first fault by throwing Fail
// through fail(). Parser cuts the text into lines, walks them with one shared cursor, and hands
// each tokenized statement to a method that checks it and fills in the shared form. Blocks and a
// palette's continuation lines move the same cursor, so they consume lines the main loop then
// never sees. Statements must come in the order of Phase, because later checks use earlier values:
// the window's size bounds its rows, runs and items, and an item's width bounds its choices and
// rule strings.
struct Token {
    std::string text;
    bool quoted = false;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Leaves leading blanks alone, unlike trim, because in a screen or colour row they decide the
// column in which the text starts.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Words and quoted strings; a '#' that starts a word begins a trailing comment.
std::vector<Token> tokenize(std::string_view line, int lineNo) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        // Only a '#' at the start of a token gets here. One inside a word, as in a#b, is taken by
        // the word loop below and stays part of the word, and one inside quotes is plain text.
        if (c == '#') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') { closed = true; break; }
                if (d == '\\') {
                    // A backslash as the last character leaves closed false, so the line ends in
                    // the missing-quote failure instead of a read past its end.
                    if (i >= line.size()) break;
                    d = line[i++];
                    if (d != '"' && d != '\\') fail(lineNo, "unknown escape in string (only \\\" and \\\\)");
                }
                t.text.push_back(d);
            }
            if (!closed) fail(lineNo, "string without closing quote");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                if (line[i] == '"') fail(lineNo, "quote inside a word");
                t.text.push_back(line[i++]);
            }
        }
        // An empty string "" still yields a token, with empty text and quoted set. The flag also
        // lets statements tell "12" from 12.
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Reads an optional minus, then decimal digits or 0x and hex digits, so -0x10 gives -16. The whole
// text must be used up: 12a, a lone minus and an empty text give nullopt. It never fails itself,
// which lets paletteStatement use it to probe whether a line goes on with numbers.
std::optional<long> parseNumber(std::string_view s) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') { negative = true; s.remove_prefix(1); }
    int base = 10;
    // A bare 0x is too short for the prefix test, stays decimal and is refused at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) { base = 16; s.remove_prefix(2); }
    if (s.empty() || s.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * base + digit;
    }
    return negative ? -value : value;
}

// Both bounds are inclusive. Callers narrow the result to uint8_t or uint16_t straight away, so
// the bounds they pass are what keeps those casts from losing bits; widen a range only together
// with its field.
long number(const Token& t, int line, const char* what, long lo, long hi) {
    if (t.quoted) fail(line, std::string(what) + ": expected a number, not a string");
    const auto v = parseNumber(t.text);
    // fail throws, so the dereferences below are reached only with a value.
    if (!v) fail(line, std::string(what) + ": '" + t.text + "' is not a number");
    if (*v < lo || *v > hi)
        fail(line, std::string(what) + " " + t.text + " out of range " + std::to_string(lo) + "-" +
                       std::to_string(hi));
    return *v;
}

// The result has one byte per screen cell, while the UTF-8 source may need several for one
// character. Widths must therefore be measured on what this returns, not on the source text.
std::string toCp437(std::string_view text, int line) {
    std::string out;
    char32_t bad = 0;
    if (!utf8ToCp437(text, out, bad)) {
        if (bad == 0xFFFFFFFF) fail(line, "malformed UTF-8");
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(bad));
        fail(line, std::string("character ") + buf + " has no CP437 byte");
    }
    return out;
}

// Accepts a path such as a[3].b: names joined by dots, each with optional decimal subscripts. The
// text ends up inside offsetof() in generated C++, so nothing else may pass. Here atStart means
// that a name must begin next, which makes an empty text, a trailing dot and a double dot all
// fail.
bool validMember(std::string_view m) {
    if (m.empty()) return false;
    bool atStart = true;
    for (size_t i = 0; i < m.size(); ++i) {
        const char c = m[i];
        if (atStart) {
            // The cast matters because the ctype functions are undefined for negative char values,
            // which bytes above 0x7F can be.
            if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) return false;
            atStart = false;
        } else if (c == '.') {
            atStart = true;
        } else if (c == '[') {
            const size_t close = m.find(']', i);
            if (close == std::string_view::npos || close == i + 1) return false;
            for (size_t k = i + 1; k < close; ++k)
                if (!std::isdigit(static_cast<unsigned char>(m[k]))) return false;
            // Jumps to the closing bracket, which the loop then steps over. Only a dot, another
            // bracket or the end may follow, so a[1][2] passes and a[1]b does not.
            i = close;
            if (i + 1 < m.size() && m[i + 1] != '.' && m[i + 1] != '[') return false;
        } else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return !atStart;
}

// Underscores are refused, as is an upper-case or missing first letter. Since the generated
// routine names only raise that first letter, two different names cannot become equal there.
bool lowerCamelCase(std::string_view name) {
    if (name.empty() || !std::islower(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Made for a single use: the constructor splits the text, and parse runs once to the end or to the
// first Fail.
class Parser {
public:
    Parser(const std::string& text) { split(text); }

    Form parse() {
        while (next < lines.size()) {
            const int lineNo = static_cast<int>(next) + 1;
            const std::string_view raw = lines[next++];
            const std::string_view line = trim(raw);
            // Comment and blank lines are skipped only between statements. Inside a block they
            // reach the block's own method as rows.
            if (line.empty() || line.front() == '#') continue;
            auto tokens = tokenize(line, lineNo);
            if (tokens.empty()) continue;
            statement(tokens, lineNo);
        }
        // Catches an empty source as well as one that stops after 'form'; enter only sees
        // statements that are present.
        if (phase < PhaseWindow) fail(static_cast<int>(lines.size()), "missing 'window' statement");
        // This has to wait for the end, since choice lines follow their item. The line kept in the
        // item lets the message point back at it.
        for (const Item& item : form.items) {
            if (item.kind == form::choiceMenu && item.choices.empty())
                fail(item.line, "menu item without choice lines");
        }
        return form;
    }

private:
    // The declaration order is the required order of statements, as enter compares the values with
    // < and ==. A new statement must be placed here where it may appear in the source.
    enum Phase { PhaseStart, PhaseForm, PhaseWindow, PhasePalette, PhaseReserved, PhaseScreen, PhaseColours, PhaseRuns, PhaseItems };

    // Not changed after split, because block hands out views into these strings.
    std::vector<std::string> lines;
    // Index of the first unread line. Line numbers count from 1, so the number of that line is
    // next + 1 and has to be taken before next moves on.
    size_t next = 0;
    Phase phase = PhaseStart;
    Form form;
    bool hasScreen = false, hasColours = false;

    void split(const std::string& text) {
        // rfind with position 0 is a prefix test.
        size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // an editor's byte-order mark
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.emplace_back(text.substr(start, end - start));
            // A newline at the very end of the text puts start at its size, so it adds no empty
            // last line. A carriage return stays in the line and is trimmed later.
            start = end + 1;
        }
    }

    // Moves the parser on to phase p. Skipping ahead is allowed, which makes palette, reserved,
    // screen, colours, run and item optional, while 'window' must come directly after 'form'. Only
    // run and item may repeat, and a run after the first item is out of order.
    void enter(Phase p, int line, const std::string& name) {
        if (phase == PhaseStart && p != PhaseForm) fail(line, "the file must begin with 'form'");
        if (phase == PhaseForm && p != PhaseWindow) fail(line, "'window' must follow 'form'");
        if (p < phase || (p == phase && p != PhaseRuns && p != PhaseItems))
            fail(line, "'" + name + "' " + (p == phase ? "given twice" : "out of order"));
        phase = p;
    }

    void statement(std::vector<Token>& t, int line) {
        const std::string& word = t[0].text;
        // Without this, a quoted "form" would pass as the statement of that name.
        if (t[0].quoted) fail(line, "statement expected, found a string");
        if (word == "form") return formStatement(t, line);
        if (word == "window") return windowStatement(t, line);
        if (word == "palette") return paletteStatement(t, line);
        if (word == "reserved") {
            enter(PhaseReserved, line, word);
            if (t.size() != 2) fail(line, "usage: reserved NUMBER");
            form.reserved = static_cast<uint8_t>(number(t[1], line, "reserved", 0, 255));
            return;
        }
        if (word == "screen") return screenBlock(t, line);
        if (word == "colours") return coloursBlock(t, line);
        if (word == "run") return runStatement(t, line);
        if (word == "item") return itemStatement(t, line);
        // choice and rule do not go through enter; currentItem checks their place, so both may be
        // mixed freely under one item.
        if (word == "choice") return choiceStatement(t, line);
        if (word == "rule") return ruleStatement(t, line);
        fail(line, "unknown statement '" + word + "'");
    }

    void formStatement(const std::vector<Token>& t, int line) {
        enter(PhaseForm, line, "form");
        if (t.size() != 3 || t[1].quoted || t[2].quoted)
            fail(line, "usage: form NNNNN NAME (five digits or '-', then the form's lowerCamelCase name)");
        form.formLine = line;
        const std::string& id = t[1].text;
        if (id == "-") {
            // Five spaces keep the id at five characters, the length that digits have too.
            form.id = "     ";
        } else {
            if (id.size() != 5) fail(line, "FormId must be five digits or '-'");
            for (char c : id)
                if (c < '0' || c > '9') fail(line, "FormId must be five digits or '-'");
            form.id = id;
        }
        form.name = t[2].text;
        if (!lowerCamelCase(form.name)) fail(line, "'" + form.name + "' is not a lowerCamelCase name");
    }

    void windowStatement(const std::vector<Token>& t, int line) {
        enter(PhaseWindow, line, "window");
        if (t.size() < 5) fail(line, "usage: window COLUMN ROW WIDTH HEIGHT [flags]");
        form.windowLine = line;
        // The flags come last on the line but are read first, because atCursor decides which range
        // the column and row may have.
        for (size_t i = 5; i < t.size(); ++i) {
            const std::string& f = t[i].text;
            if (t[i].quoted) fail(line, "window flag expected, found a string");
            if (f == "shadow") form.windowFlags |= form::shadow;
            else if (f == "toggle") form.windowFlags |= form::toggleWindow;
            else if (f == "bit2") form.windowFlags |= 1 << 2;
            else if (f == "atCursor") form.windowFlags |= form::atCursor;
            else if (f == "bit4") form.windowFlags |= 1 << 4;
            else if (f == "bit5") form.windowFlags |= 1 << 5;
            else if (f == "blink") form.windowFlags |= form::blinkWhileShown;
            else if (f == "swapPalette") form.windowFlags |= form::swapPalette;
            else fail(line, "unknown window flag '" + f + "'");
        }
        // At the cursor, column and row may be negative, from -128 to 127, and the check against
        // the screen's edges is left out. Otherwise the window must lie wholly on the screen.
        const bool atCursor = form.windowFlags & form::atCursor;
        form.column = static_cast<int>(number(t[1], line, "window column", atCursor ? -128 : 0, atCursor ? 127 : 255));
        form.row = static_cast<int>(number(t[2], line, "window row", atCursor ? -128 : 0, atCursor ? 127 : 255));
        form.width = static_cast<int>(number(t[3], line, "window width", 1, kScreenColumns));
        form.height = static_cast<int>(number(t[4], line, "window height", 1, kScreenRows));
        if (!atCursor && (form.column + form.width > kScreenColumns || form.row + form.height > kScreenRows))
            fail(line, "window outside the screen");
    }

    void paletteStatement(const std::vector<Token>& t, int line) {
        enter(PhasePalette, line, "palette");
        form.hasPalette = true;
        if (t.size() == 2 && !t[1].quoted && t[1].text == "standard") {
            form.palette = form::standardPalette;
            return;
        }
        // 48 numbers, on this line and, if need be, on the lines that follow.
        std::vector<uint8_t> values;
        for (size_t i = 1; i < t.size(); ++i)
            values.push_back(static_cast<uint8_t>(number(t[i], line, "palette value", 0, 63)));
        // Continuation lines are taken whole, until 48 values are reached. A line that would bring
        // 50 is read to its end and then refused by the exact count below.
        while (values.size() < form::paletteBytes && next < lines.size()) {
            const int lineNo = static_cast<int>(next) + 1;
            const auto more = tokenize(trim(lines[next]), lineNo);
            // next has not moved yet, so a line that does not start with a number goes back to
            // parse as a statement. A blank or comment line between the numbers also ends the
            // palette.
            if (more.empty() || !parseNumber(more[0].text)) break;
            ++next;
            for (const Token& v : more)
                values.push_back(static_cast<uint8_t>(number(v, lineNo, "palette value", 0, 63)));
        }
        if (values.size() != form::paletteBytes) fail(line, "palette needs 'standard' or 48 numbers (16 RGB triples)");
        std::copy(values.begin(), values.end(), form.palette.begin());
    }

    // The lines of a block up to its 'end' line; returns the line numbers beside them.
    std::vector<std::pair<int, std::string_view>> block(int line, const char* name) {
        std::vector<std::pair<int, std::string_view>> rows;
        while (next < lines.size()) {
            const int lineNo = static_cast<int>(next) + 1;
            const std::string_view raw = lines[next++];
            if (trim(raw) == "end") return rows;
            rows.emplace_back(lineNo, trimRight(raw));
        }
        fail(line, std::string("'") + name + "' block without 'end'");
    }

    void screenBlock(const std::vector<Token>& t, int line) {
        enter(PhaseScreen, line, "screen");
        if (t.size() != 1) fail(line, "'screen' takes no arguments");
        hasScreen = true;
        for (const auto& [lineNo, text] : block(line, "screen")) {
            // Checked before the row is added: with a height of 3, the fourth row fails at its own
            // line. Fewer or shorter rows are accepted and stored unpadded.
            if (static_cast<int>(form.screen.size()) == form.height)
                fail(lineNo, "more screen rows than the window's height " + std::to_string(form.height));
            std::string row = toCp437(text, lineNo);
            if (static_cast<int>(row.size()) > form.width)
                fail(lineNo, "screen row " + std::to_string(row.size()) + " wide, wider than the window (" +
                                 std::to_string(form.width) + ")");
            form.screen.push_back(std::move(row));
        }
    }

    // Works in three steps: collect letter definitions and grid rows, paint the grid into an array
    // of cells, then join equal neighbouring cells into runs. Letters are looked up only after the
    // whole block is read, so a definition may stand below the grid.
    void coloursBlock(const std::vector<Token>& t, int line) {
        enter(PhaseColours, line, "colours");
        if (t.size() != 1) fail(line, "'colours' takes no arguments");
        hasColours = true;
        std::map<char, uint8_t> colours;
        std::vector<std::pair<int, std::string>> grid;
        for (const auto& [lineNo, text] : block(line, "colours")) {
            const std::string_view s = trim(text);
            const size_t eq = s.find('=');
            // Any line holding '=' is a definition, wherever it stands, so '=' cannot serve as a
            // letter in the grid. Defining a letter again replaces its value.
            if (eq != std::string_view::npos) {
                const std::string_view letter = trim(s.substr(0, eq));
                if (letter.size() != 1 || letter == "." || letter == "#")
                    fail(lineNo, "colour letter must be one character other than '.'");
                Token value{std::string(trim(s.substr(eq + 1))), false};
                colours[letter[0]] = static_cast<uint8_t>(number(value, lineNo, "colour attribute", 0, 255));
                continue;
            }
            // Once the grid has begun, a blank line counts as a row without colours and pushes
            // later rows down.
            if (s.empty() && grid.empty()) continue;  // blank lines before the grid
            grid.emplace_back(lineNo, std::string(text));
        }
        // The index of the first surplus row equals the height, so the message names that row's
        // line.
        if (static_cast<int>(grid.size()) > form.height)
            fail(grid[static_cast<size_t>(form.height)].first,
                 "more colour rows than the window's height " + std::to_string(form.height));
        // Cell attributes of the window, -1 where no run starts.
        std::vector<int> cells(static_cast<size_t>(form.width * form.height), -1);
        for (size_t r = 0; r < grid.size(); ++r) {
            const auto& [lineNo, text] = grid[r];
            if (static_cast<int>(text.size()) > form.width)
                fail(lineNo, "colour row " + std::to_string(text.size()) + " wide, wider than the window (" +
                                 std::to_string(form.width) + ")");
            for (size_t c = 0; c < text.size(); ++c) {
                const char letter = text[c];
                if (letter == '.' || letter == ' ') continue;
                const auto it = colours.find(letter);
                if (it == colours.end()) fail(lineNo, std::string("colour letter '") + letter + "' not defined");
                cells[r * static_cast<size_t>(form.width) + c] = it->second;
            }
        }
        // A full-width window at column 0 lets runs flow on across rows, as video memory does.
        const bool flow = form.width == kScreenColumns && form.column == 0 && !(form.windowFlags & form::atCursor);
        const size_t rowLength = static_cast<size_t>(form.width);
        size_t i = 0;
        while (i < cells.size()) {
            if (cells[i] < 0) { ++i; continue; }
            size_t j = i + 1;
            while (j < cells.size() && cells[j] == cells[i] && j - i < 255 && (flow || j % rowLength != 0)) ++j;
            // Turns the cell index back into a position: at width 40, index 85 is column 5 of row
            // 2.
            form.runs.push_back(Run{static_cast<uint8_t>(i % rowLength), static_cast<uint8_t>(i / rowLength),
                                    static_cast<uint8_t>(cells[i]), static_cast<uint8_t>(j - i)});
            i = j;
        }
    }

    // Appends to the same list that coloursBlock fills, so explicit runs come after those of the
    // grid. The start must lie inside the window, and a length of zero is refused.
    void runStatement(const std::vector<Token>& t, int line) {
        enter(PhaseRuns, line, "run");
        if (t.size() != 5) fail(line, "usage: run COLUMN ROW ATTRIBUTE LENGTH");
        const long column = number(t[1], line, "run column", 0, form.width - 1);
        const long row = number(t[2], line, "run row", 0, form.height - 1);
        const long attribute = number(t[3], line, "run attribute", 0, 255);
        const long length = number(t[4], line, "run length", 1, 255);
        form.runs.push_back(Run{static_cast<uint8_t>(column), static_cast<uint8_t>(row),
                                static_cast<uint8_t>(attribute), static_cast<uint8_t>(length)});
    }

    void itemStatement(const std::vector<Token>& t, int line) {
        enter(PhaseItems, line, "item");
        if (form.items.size() == form::maxItems) fail(line, "more than 20 items");
        if (t.size() < 6) fail(line, "usage: item KIND COLUMN ROW WIDTH ATTRIBUTE [data=MEMBER] [result=MEMBER] [flags]");
        Item item;
        item.line = line;
        const std::string& kind = t[1].text;
        if (kind == "text") item.kind = form::textField;
        else if (kind == "menu") item.kind = form::choiceMenu;
        else if (kind == "list") item.kind = form::pickList;
        else if (kind == "output") item.kind = form::outputField;
        else fail(line, "unknown item kind '" + kind + "' (text, menu, list, output)");
        item.column = static_cast<int>(number(t[2], line, "item column", 0, 255));
        item.row = static_cast<int>(number(t[3], line, "item row", 0, 255));
        item.width = static_cast<int>(number(t[4], line, "item width", 1, 255));
        item.attribute = static_cast<int>(number(t[5], line, "item attribute", 0, 255));
        for (size_t i = 6; i < t.size(); ++i) {
            const std::string& w = t[i].text;
            if (t[i].quoted) fail(line, "item option expected, found a string");
            auto member = [&](const char* prefix, std::string& into) {
                // The stripped name is validated before it is stored, so it is never empty, and a
                // non-empty target reliably means that the option was given before.
                const std::string m = w.substr(std::string_view(prefix).size());
                if (!validMember(m)) fail(line, "'" + m + "' is not a member name");
                if (!into.empty()) fail(line, std::string(prefix) + " given twice");
                into = m;
            };
            if (w.rfind("data=", 0) == 0) member("data=", item.data);
            else if (w.rfind("result=", 0) == 0) member("result=", item.result);
            else if (w == "numeric") item.flags |= form::numericField;
            else if (w == "mustNotBeBlank") item.flags |= form::mustNotBeBlank;
            else if (w.rfind("flags=", 0) == 0)
                item.flags |= static_cast<uint8_t>(number(Token{w.substr(6), false}, line, "flags", 0, 255));
            else fail(line, "unknown item option '" + w + "'");
        }
        // Positions count from the window's corner: in a window 40 wide, column 30 with width 10
        // fits and column 31 does not. Only the item's first row is checked here; choiceStatement
        // checks the rows below it.
        if (item.column + item.width > form.width || item.row >= form.height) fail(line, "item outside its window");
        // Settles which members each kind must and must not name; a pick list is the only kind
        // that takes both.
        switch (item.kind) {
        case form::textField:
        case form::outputField:
            if (item.data.empty()) fail(line, kind + " item needs data=");
            if (!item.result.empty()) fail(line, kind + " item takes no result=");
            break;
        case form::choiceMenu:
            if (item.result.empty()) fail(line, "menu item needs result=");
            if (!item.data.empty()) fail(line, "menu item takes no data= (its entries are its choice lines)");
            break;
        case form::pickList:
            if (item.data.empty()) fail(line, "list item needs data=");
            if (item.result.empty()) fail(line, "list item needs result=");
            break;
        }
        form.items.push_back(std::move(item));
    }

    // Returns the item added last, the one that choice and rule lines belong to. The reference
    // holds only until the next item is added, as the vector may then move its elements.
    Item& currentItem(int line, const char* what) {
        if (phase != PhaseItems || form.items.empty()) fail(line, std::string("'") + what + "' outside an item");
        return form.items.back();
    }

    void choiceStatement(const std::vector<Token>& t, int line) {
        Item& item = currentItem(line, "choice");
        if (item.kind != form::choiceMenu) fail(line, "'choice' belongs under a menu item");
        if (t.size() != 2 || !t[1].quoted) fail(line, "usage: choice \"text\"");
        std::string entry = toCp437(t[1].text, line);
        if (static_cast<int>(entry.size()) > item.width)
            fail(line, "choice " + std::to_string(entry.size()) + " wide, wider than its item (" +
                           std::to_string(item.width) + ")");
        // Each entry takes a row below the one before. With height 10 and an item at row 8, two
        // entries fit and the third fails, since 8 + 2 reaches 10.
        if (item.row + static_cast<int>(item.choices.size()) >= form.height)
            fail(line, "menu entry outside its window (one row per entry)");
        entry.resize(static_cast<size_t>(item.width), ' ');
        item.choices.push_back(std::move(entry));
    }

    // Each branch sets the rule's code and packs its arguments into data in that rule's own byte
    // form. The limit on size and the step that attaches the rule to the item are shared at the
    // end.
    void ruleStatement(const std::vector<Token>& t, int line) {
        Item& item = currentItem(line, "rule");
        if (t.size() < 2 || t[1].quoted) fail(line, "usage: rule NAME ...");
        const std::string& name = t[1].text;
        Rule rule;
        auto strings = [&](size_t from) {
            if (t.size() <= from) fail(line, "rule " + name + " needs at least one string");
            for (size_t i = from; i < t.size(); ++i) {
                if (!t[i].quoted) fail(line, "rule " + name + ": expected a quoted string");
                const std::string s = toCp437(t[i].text, line);
                // The NUL is the separator below, so one inside a string would split it into two
                // values.
                if (s.find('\0') != std::string::npos) fail(line, "string holds a NUL");
                if (static_cast<int>(s.size()) > item.width)
                    fail(line, "string \"" + t[i].text + "\" does not fit its item (" + std::to_string(item.width) + " wide)");
                // Strings are stored back to back, each closed by a NUL: "yes" "no" gives the
                // seven bytes yes, NUL, no, NUL.
                rule.data += s;
                rule.data.push_back('\0');
            }
        };
        auto noArguments = [&] {
            if (t.size() != 2) fail(line, "rule " + name + " takes no arguments");
            rule.data.assign(1, '\0');
        };
        if (name == "min" || name == "max") {
            if (t.size() != 3) fail(line, "usage: rule " + name + " NUMBER");
            const long v = number(t[2], line, name.c_str(), 0, 0xFFFF);
            rule.code = name == "min" ? form::minValue : form::maxValue;
            // Low byte first: 300 is 0x012C and is stored as 0x2C, 0x01.
            rule.data = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        } else if (name == "default") {
            if (t.size() != 3 || !t[2].quoted) fail(line, "usage: rule default \"text\"");
            rule.code = form::defaultText;
            // Stored without a closing NUL, unlike the lists of allowed values.
            rule.data = toCp437(t[2].text, line);
            if (static_cast<int>(rule.data.size()) > item.width)
                fail(line, "default text does not fit its item (" + std::to_string(item.width) + " wide)");
        } else if (name == "allowed") {
            rule.code = form::allowedValues;
            strings(2);
        } else if (name == "defaultAllowed") {
            rule.code = form::defaultAllowedValues;
            strings(2);
        } else if (name == "ignoreCase") {
            rule.code = form::ignoreCase;
            noArguments();
        } else if (name == "thousands") {
            rule.code = form::thousandsCommas;
            noArguments();
        } else if (name == "replaceOnType") {
            rule.code = form::replaceOnType;
            noArguments();
        } else if (name == "code") {
            if (t.size() < 3) fail(line, "usage: rule code N byte ...");
            // Takes the code and bytes as written, with no check against the named rules; the byte
            // list may be empty.
            rule.code = static_cast<uint16_t>(number(t[2], line, "rule code", 0, 0xFFFE));
            for (size_t i = 3; i < t.size(); ++i)
                rule.data.push_back(static_cast<char>(number(t[i], line, "rule byte", 0, 255)));
        } else {
            fail(line, "unknown rule '" + name + "'");
        }
        // The closing NULs count too. For strings of ten characters, 23 take 253 bytes and fit,
        // while 24 take 264 and fail.
        if (rule.data.size() > 255) fail(line, "rule data longer than 255 bytes");
        item.flags |= form::hasRules;
        item.rules.push_back(std::move(rule));
    }
};

}  // namespace

Form parseForm(const std::string& text) { return Parser(text).parse(); }

}  // namespace formc
