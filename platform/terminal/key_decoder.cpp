// The key decoder. Each step reads what it needs and either accepts (a key or mouse report),
// ignores (a complete sequence of no use), or rejects: then the bytes after the ESC are pushed
// back and the ESC counts as the Esc key, so nothing typed is lost.
#include "platform/terminal/detail/key_decoder.h"
#include <string>
#include "platform/pc/cp437.h"
#include "platform/pc/detail/key_table.h"

namespace platform::detail {
namespace {

using keys::Special;

// Turns the byte stream into at most one key word or mouse report per decode call. The first byte
// chooses the path: ESC goes to escape, which hands on to csi or ss3, a 7-bit byte is looked up
// directly, and a higher one goes to utf8. The steps share one ByteSource, and since pushBack puts
// each byte in front, they return bytes last-read first to restore the order. Mouse buttons carry
// over from call to call, because a report names only one button.
constexpr size_t maxSequence = 32;

// The modifier parameter of xterm sequences (2 = Shift, 3 = Alt, 5 = Ctrl ...) as key_table bits.
uint8_t modifiers(int param) {
    // A missing, 0 or 1 parameter means no modifier. Otherwise the value is one more than the
    // bits: 6 gives 5, Ctrl (4) with Shift (1). The mask drops modifiers that the key table does
    // not know.
    if (param < 2) return 0;
    return static_cast<uint8_t>((param - 1) & (keys::modShift | keys::modAlt | keys::modCtrl));
}

// The numeric fields of a CSI body. An empty field stays at -1, so at() can tell it from a typed 0
// and gives the fallback, as it does for a field past count.
struct Params {
    int values[4] = {-1, -1, -1, -1};
    int count = 0;
    char prefix = 0;  // '<', '?', '[' ...
    int at(int i, int fallback) const { return i < count && values[i] >= 0 ? values[i] : fallback; }
};

// Splits a body such as "1;5" into values 1 and 5 with count 2. An empty body is valid and leaves
// count at 0. A fifth field, or a character that is neither digit nor separator, fails the whole
// body.
bool parseParams(const std::string& body, Params& p) {
    size_t i = 0;
    if (!body.empty() && (body[0] == '<' || body[0] == '?' || body[0] == '>' || body[0] == '=')) {
        p.prefix = body[0];
        i = 1;
    }
    if (i == body.size()) return true;
    p.count = 1;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (c == ';' || c == ':') {
            if (p.count == 4) return false;
            ++p.count;
        } else if (c >= '0' && c <= '9') {
            int& v = p.values[p.count - 1];
            v = (v < 0 ? 0 : v) * 10 + (c - '0');
            // Checked after each digit, so v is at most 100000 before the next multiplication and
            // the int cannot overflow.
            if (v > 100000) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool cursorKey(char final, Special& key) {
    switch (final) {
    case 'A': key = Special::up; return true;
    case 'B': key = Special::down; return true;
    case 'C': key = Special::right; return true;
    case 'D': key = Special::left; return true;
    case 'H': key = Special::home; return true;
    case 'F': key = Special::end; return true;
    case 'E': key = Special::keypadFive; return true;
    case 'P': key = Special::f1; return true;
    case 'Q': key = Special::f2; return true;
    case 'R': key = Special::f3; return true;
    case 'S': key = Special::f4; return true;
    default: return false;
    }
}

// The number before '~' names the key. The function keys come in runs with gaps at 16 and 22, so
// each run has its own base: 18 is f6 + 1, F7. This relies on Special listing f1 to f5 and f6 to
// f10 consecutively.
bool tildeKey(int code, Special& key) {
    switch (code) {
    case 1: case 7: key = Special::home; return true;
    case 2: key = Special::insert; return true;
    case 3: key = Special::del; return true;
    case 4: case 8: key = Special::end; return true;
    case 5: key = Special::pageUp; return true;
    case 6: key = Special::pageDown; return true;
    case 11: case 12: case 13: case 14: case 15:
        key = static_cast<Special>(static_cast<int>(Special::f1) + code - 11);
        return true;
    case 17: case 18: case 19: case 20: case 21:
        key = static_cast<Special>(static_cast<int>(Special::f6) + code - 17);
        return true;
    case 23: key = Special::f11; return true;
    case 24: key = Special::f12; return true;
    default: return false;
    }
}

// A word of 0 is the key table's answer for a combination without a key. In that case out is left
// untouched and the caller decides what the input counts as.
bool keyOf(uint16_t word, Decoded& out) {
    if (word == 0) return false;
    out.kind = Decoded::Kind::key;
    out.key = word;
    return true;
}

}  // namespace

Decoded KeyDecoder::decode(ByteSource& in) {
    Decoded out;
    uint8_t b = 0;
    // The first byte is not waited for: with no input the result keeps Kind::nothing, which
    // callers use to end their loop.
    if (!in.next(b, 0)) return out;
    if (b == keys::escChar) {
        const Step step = escape(in, out);
        if (step == Step::ignored) out.kind = Decoded::Kind::ignored;
        // The steps have already put back what followed the ESC, so the next decode call reads
        // those bytes as input of their own.
        if (step == Step::rejected) keyOf(keys::escKey, out);
        return out;
    }
    if (b < 0x80) {
        keyOf(keys::asciiKey(b), out);
        return out;
    }
    // On rejection utf8 has returned every byte it read, and only the lead b is still in hand. E1h
    // with no valid continuation after it thus becomes Alt+a, as E1h & 7Fh is 61h.
    if (utf8(in, b, out) == Step::accepted) return out;
    // Not UTF-8: an 8-bit meta key, Alt with the low seven bits.
    if (!keyOf(keys::asciiKey(static_cast<uint8_t>(b & 0x7F), keys::modAlt), out))
        out.kind = Decoded::Kind::ignored;
    return out;
}

// Decides what an ESC introduces from the next byte, or the next two when that is another ESC. The
// alt flag tells csi and ss3 about the second ESC, and it also settles who returns the introducer
// on rejection: they do without alt, this method does with it.
KeyDecoder::Step KeyDecoder::escape(ByteSource& in, Decoded& out) {
    uint8_t b = 0;
    if (!in.next(b, escTimeoutMs)) return Step::rejected;  // a lone ESC: the Esc key
    bool alt = false;
    if (b == keys::escChar) {
        // ESC ESC [ ... is Alt on a cursor key; two ESCs alone are two Esc keys.
        uint8_t c = 0;
        const bool more = in.next(c, escTimeoutMs);
        if (more && (c == '[' || c == 'O')) {
            alt = true;
            b = c;
        } else {
            // c goes back before b so that b is read first. ESC ESC x therefore gives Esc now and
            // Alt+x on the next call.
            if (more) in.pushBack(c);
            in.pushBack(b);
            return Step::rejected;
        }
    }
    if (b == '[') {
        const Step step = csi(in, alt, out);
        // The '[' goes back first and the ESC lands in front of it, so the next call sees a normal
        // ESC [ sequence without Alt.
        if (step == Step::rejected && alt) in.pushBack('[');
        if (step == Step::rejected && alt) in.pushBack(keys::escChar);
        return step;
    }
    if (b == 'O') {
        const Step step = ss3(in, alt, out);
        if (step == Step::rejected && alt) in.pushBack('O');
        if (step == Step::rejected && alt) in.pushBack(keys::escChar);
        return step;
    }
    if (b < 0x80) {
        if (keyOf(keys::asciiKey(b, keys::modAlt), out)) return Step::accepted;
        return Step::ignored;
    }
    // A byte above 7Fh may start a UTF-8 character, so it goes back whole: ESC C3h A9h is Esc,
    // then one character.
    in.pushBack(b);
    return Step::rejected;
}

// Collects the body up to the final byte, then interprets the two together. Once a final byte has
// arrived the sequence is complete, so from there on the answer is accepted or ignored and no
// bytes go back.
KeyDecoder::Step KeyDecoder::csi(ByteSource& in, bool alt, Decoded& out) {
    std::string body;
    uint8_t b = 0;
    for (;;) {
        if (!in.next(b, sequenceTimeoutMs)) {
            // ESC [ alone is Alt+[; a sequence cut short gives its bytes back.
            if (body.empty() && !alt) return keyOf(keys::asciiKey('[', keys::modAlt), out) ? Step::accepted : Step::ignored;
            for (auto it = body.rbegin(); it != body.rend(); ++it) in.pushBack(static_cast<uint8_t>(*it));
            if (!alt) in.pushBack('[');
            return Step::rejected;
        }
        // Bytes 40h to 7Eh end a sequence, except a '[' directly after the introducer. That one
        // goes into the body so that the Linux console form, ESC [ [ A, is not cut off after its
        // second '['.
        if (b >= 0x40 && b <= 0x7E && !(body.empty() && b == '[')) break;
        // A control byte, a byte above 7Eh or a 33rd body byte shows that this is no usable
        // sequence. The limit also keeps endless digits from growing the body without bound.
        if (b < 0x20 || b > 0x7E || body.size() >= maxSequence) {
            in.pushBack(b);
            for (auto it = body.rbegin(); it != body.rend(); ++it) in.pushBack(static_cast<uint8_t>(*it));
            if (!alt) in.pushBack('[');
            return Step::rejected;
        }
        body += static_cast<char>(b);
    }
    const char final = static_cast<char>(b);
    if (body == "[") {
        // The Linux console's F1-F5: ESC [ [ A-E.
        if (final >= 'A' && final <= 'E') {
            const auto key = static_cast<Special>(static_cast<int>(Special::f1) + final - 'A');
            return keyOf(keys::specialKey(key, alt ? keys::modAlt : 0), out) ? Step::accepted : Step::ignored;
        }
        return Step::ignored;
    }
    Params p;
    if (!parseParams(body, p)) return Step::ignored;
    if (p.prefix == '<' && (final == 'M' || final == 'm')) {
        // SGR mouse report: button code; column; row (1-based); M press or motion, m release.
        const int code = p.at(0, 0);
        const int column = p.at(1, 1) - 1, row = p.at(2, 1) - 1;
        // Bit 64 marks the wheel and the low two bits its direction: 64 is Up, 65 is Down. It must
        // be tested before the buttons, or a wheel step would be recorded as a held button.
        if (code & 64) {
            // The wheel scrolls as Up and Down do; its other directions and releases mean nothing.
            if (final == 'M' && (code & 3) == 0) return keyOf(keys::upKey, out) ? Step::accepted : Step::ignored;
            if (final == 'M' && (code & 3) == 1) return keyOf(keys::downKey, out) ? Step::accepted : Step::ignored;
            return Step::ignored;
        }
        // The report numbers the middle button 1 and the right button 2, while the state word uses
        // bit 4 for middle and bit 2 for right. A press "<0;10;5M" gives buttons 1, column 9, row
        // 4.
        static constexpr uint16_t bit[4] = {1, 4, 2, 0};  // left, middle, right, none
        const uint16_t button = bit[code & 3];
        // Only the released button is cleared, so another one still held stays in the state.
        if (final == 'm') {
            buttons_ = static_cast<uint16_t>(buttons_ & ~button);
        } else if (code & 32) {
            if (button == 0) buttons_ = 0;  // motion with no button held
            else buttons_ |= button;
        } else {
            buttons_ |= button;
        }
        out.kind = Decoded::Kind::mouse;
        out.buttons = buttons_;
        // A reported 0 would become -1 after the shift to 0-based cells, so it is raised to 0.
        // There is no upper limit here: a position can lie beyond the 80x25 screen.
        out.column = column < 0 ? 0 : column;
        out.row = row < 0 ? 0 : row;
        return Step::accepted;
    }
    if (p.prefix != 0) return Step::ignored;
    // The second field holds the modifiers in the '~', 'u' and letter forms alike: "1;5A" is
    // Ctrl+Up. An Alt from a doubled ESC is added to them.
    uint8_t mods = modifiers(p.at(1, 1));
    if (alt) mods |= keys::modAlt;
    Special key{};
    if (final == '~') {
        const int code = p.at(0, 0);
        if (code == 27) {
            // modifyOtherKeys: CSI 27 ; modifiers ; character ~
            const int ch = p.at(2, -1);
            // A missing character field arrives as -1 and is ignored together with codes above
            // 7Fh, which asciiKey's 7-bit lookup is not used for.
            if (ch < 0 || ch > 0x7F) return Step::ignored;
            return keyOf(keys::asciiKey(static_cast<uint8_t>(ch), mods), out) ? Step::accepted : Step::ignored;
        }
        if (!tildeKey(code, key)) return Step::ignored;
        return keyOf(keys::specialKey(key, mods), out) ? Step::accepted : Step::ignored;
    }
    if (final == 'u') {
        // The CSI u form: CSI character ; modifiers u
        const int ch = p.at(0, -1);
        if (ch < 0 || ch > 0x7F) return Step::ignored;
        return keyOf(keys::asciiKey(static_cast<uint8_t>(ch), mods), out) ? Step::accepted : Step::ignored;
    }
    if (final == 'Z') return keyOf(keys::specialKey(Special::shiftTab, 0), out) ? Step::accepted : Step::ignored;
    if (cursorKey(final, key))
        return keyOf(keys::specialKey(key, mods), out) ? Step::accepted : Step::ignored;
    return Step::ignored;  // focus reports, paste marks, answers to queries
}

// Handles ESC O, which application mode uses for cursor and keypad keys. If nothing follows in
// time it was Alt+O typed by hand, unless a second ESC came before it: then the bytes are given
// back through escape.
KeyDecoder::Step KeyDecoder::ss3(ByteSource& in, bool alt, Decoded& out) {
    uint8_t b = 0;
    if (!in.next(b, sequenceTimeoutMs)) {
        if (!alt) return keyOf(keys::asciiKey('O', keys::modAlt), out) ? Step::accepted : Step::ignored;
        return Step::rejected;
    }
    uint8_t mods = alt ? keys::modAlt : 0;
    if (b >= '2' && b <= '8') {
        // ESC O 5 A: a modifier before the final byte, as some terminals send it.
        mods |= modifiers(b - '0');
        if (!in.next(b, sequenceTimeoutMs)) return Step::ignored;
    }
    Special key{};
    switch (b) {
    case 'j': key = Special::keypadStar; break;
    case 'k': key = Special::keypadPlus; break;
    case 'm': key = Special::keypadMinus; break;
    case 'o': key = Special::keypadSlash; break;
    case 'M': key = Special::keypadEnter; break;
    case 'u': key = Special::keypadFive; break;
    case 'l': return keyOf(keys::asciiKey(','), out) ? Step::accepted : Step::ignored;
    case 'n': return keyOf(0x532E, out) ? Step::accepted : Step::ignored;
    default:
        if (b >= 'p' && b <= 'y') {
            // Keypad digits in application mode, with the keypad's scan codes.
            static constexpr uint8_t scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
            const int digit = b - 'p';
            // The scan code goes in the high byte and the ASCII digit in the low one: 'q' is digit
            // 1, giving 4F31h.
            return keyOf(static_cast<uint16_t>(scan[digit] << 8 | ('0' + digit)), out) ? Step::accepted : Step::ignored;
        }
        // Not a possible final byte, so the O was typed: ESC O and a space come out as Esc, O and
        // space.
        if (b < 0x40 || b > 0x7E) {
            in.pushBack(b);
            if (!alt) in.pushBack('O');
            return Step::rejected;
        }
        if (!cursorKey(static_cast<char>(b), key)) return Step::ignored;
    }
    return keyOf(keys::specialKey(key, mods), out) ? Step::accepted : Step::ignored;
}

// Reads the continuation bytes that the lead calls for and adds six bits from each: C3h A9h starts
// with 3 and ends as E9h. The lead itself is never pushed back, since decode still holds it for
// the meta key reading.
KeyDecoder::Step KeyDecoder::utf8(ByteSource& in, uint8_t lead, Decoded& out) {
    int extra = 0;
    char32_t cp = 0;
    // C0h and C1h could only begin overlong forms, and 80h to BFh are continuation bytes, so they
    // are rejected before anything more is read.
    if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; cp = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; cp = lead & 0x07; }
    else return Step::rejected;
    uint8_t got[3];
    for (int i = 0; i < extra; ++i) {
        uint8_t c = 0;
        const bool more = in.next(c, sequenceTimeoutMs);
        // The byte that broke the character goes back first and the earlier ones in front of it,
        // so all are read again in order.
        if (!more || (c & 0xC0) != 0x80) {
            if (more) in.pushBack(c);
            while (i > 0) in.pushBack(got[--i]);
            return Step::rejected;
        }
        got[i] = c;
        cp = cp << 6 | (c & 0x3F);
    }
    uint8_t ch = 0;
    // A well-formed character without a CP437 counterpart is accepted but marked ignored.
    // Rejecting it would make decode turn the lead into an Alt key although the other bytes are
    // already used up.
    if (!cp437::fromUnicode(cp, ch)) {
        out.kind = Decoded::Kind::ignored;
        return Step::accepted;
    }
    out.kind = Decoded::Kind::key;
    out.key = ch;  // a character the keyboard has no key for: scan code 0
    return Step::accepted;
}

}  // namespace platform::detail
