// The key decoder on byte strings: keys, sequences cut short or broken, ESC against Alt, mouse.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include "platform/terminal/detail/key_decoder.h"
#include "platform/pc/detail/key_table.h"
#include "platform/pc/keyboard.h"

namespace {

using platform::detail::ByteSource;
using platform::detail::Decoded;
using platform::detail::KeyDecoder;

// Bytes of a string; when they run out, every wait times out.
class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    // The timeout is ignored: to the decoder, the end of the string looks like a wait that ran
    // out.
    bool next(uint8_t& byte, int) override {
        // Bytes the decoder gave back come before the rest of the string, or a sequence that was
        // cut short would be replayed out of order.
        if (takePushed(byte)) return true;
        if (at_ >= bytes_.size()) return false;
        // char may be signed, so bytes such as F8h go through uint8_t to keep their value.
        byte = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }

private:
    std::string bytes_;
    size_t at_ = 0;
};

// Everything the bytes decode to: "1E61" for a key word, "m1,10,5" for a mouse report, "-" for
// an ignored sequence, blank-separated.
std::string decodeAll(KeyDecoder& decoder, const std::string& bytes) {
    // Each call has its own source, but the decoder is the caller's, so what it remembers can
    // carry over from one call to the next.
    StringSource in(bytes);
    std::string out;
    // The bound ends the test if the decoder never reports nothing. The longest input here gives
    // 43 items, well below 100.
    for (int guard = 0; guard < 100; ++guard) {
        const Decoded d = decoder.decode(in);
        if (d.kind == Decoded::Kind::nothing) break;
        char item[32];
        if (d.kind == Decoded::Kind::key) std::snprintf(item, sizeof item, "%04X", d.key);
        else if (d.kind == Decoded::Kind::mouse)
            std::snprintf(item, sizeof item, "m%u,%d,%d", d.buttons, d.column, d.row);
        else std::snprintf(item, sizeof item, "-");
        if (!out.empty()) out += ' ';
        out += item;
    }
    return out;
}

struct Case {
    const char* name;
    // A string and not a char pointer, so that a case can hold a NUL: the control characters are
    // built with a length of 5 and end in one.
    std::string bytes;
    const char* expected;
};

// Some literals are split in two because a hex escape takes in every hex digit that follows:
// "\x1b1" would be read as one escape, not as Esc and the digit 1.
TEST(KeyDecoder, BytesToKeyWords) {
    // A key word is the scan code above the character: 1E61 is scan 1E with 'a'. A sequence that
    // breaks off is typed out byte by byte, so Esc [ 1 ; gives 011B 1A5B 0231 273B, while Esc [
    // alone stays Alt+[. A byte with the high bit set that is not valid UTF-8 counts as Alt with
    // the low seven bits: C3h is 43h, 'C', hence 2E00.
    const Case cases[] = {
        {"letters and digits", "aZ1", "1E61 2C5A 0231"},
        {"punctuation", " -=[;'`\\,./", "3920 0C2D 0D3D 1A5B 273B 2827 2960 2B5C 332C 342E 352F"},
        {"enter tab backspace", "\r\t\x7f\x08", "1C0D 0F09 0E08 0E08"},
        {"ctrl+j is ctrl+enter", "\n", "1C0A"},
        {"control characters", std::string("\x01\x03\x1a\x1f\x00", 5), "1E01 2E03 2C1A 0C1F 0300"},
        {"lone esc", "\x1b", "011B"},
        {"two esc", "\x1b\x1b", "011B 011B"},
        {"cursor keys csi", "\x1b[A\x1b[B\x1b[D\x1b[C\x1b[H\x1b[F", "48E0 50E0 4BE0 4DE0 47E0 4FE0"},
        {"cursor keys ss3", "\x1bOA\x1bOD\x1bOH", "48E0 4BE0 47E0"},
        {"editing pad", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~", "52E0 53E0 49E0 51E0 47E0 4FE0"},
        {"ctrl and alt cursor", "\x1b[1;5D\x1b[1;5C\x1b[1;3A\x1b\x1b[B", "73E0 74E0 9800 A000"},
        {"function keys", "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~", "3B00 3E00 3F00 4400 8500 8600"},
        {"modified function keys", "\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[[A", "5400 6200 8C00 3B00"},
        {"shift+tab", "\x1b[Z", "0F00"},
        {"ctrl+enter sequences", "\x1b[27;5;13~\x1b[13;5u", "1C0A 1C0A"},
        {"modifyOtherKeys letters", "\x1b[27;5;99~\x1b[27;3;120~", "2E03 2D00"},
        {"alt by esc prefix", "\x1bx\x1b" "1\x1b-", "2D00 7800 8200"},
        {"alt by meta bit", "\xf8\xb1", "2D00 7800"},
        {"application keypad", "\x1bOm\x1bOk\x1bOu\x1bOE\x1bOM\x1bOr", "4A2D 4E2B 4C35 4C35 1C0D 5032"},
        {"esc [ alone is alt+[", "\x1b[", "1A00"},
        {"cut short: bytes come back", "\x1b[1;", "011B 1A5B 0231 273B"},
        {"broken by a control byte", "\x1b[1\rq", "011B 1A5B 0231 1C0D 1071"},
        {"unknown sequences are skipped", "\x1b[99~\x1b[I\x1b[?1;2ca", "- - - 1E61"},
        {"utf-8 to cp437", "\xc3\xa9\xe2\x96\x91", "0082 00B0"},
        {"utf-8 not in cp437", "\xe2\x82\xac" "a", "- 1E61"},
        {"broken utf-8 is meta", "\xc3" "a", "2E00 1E61"},
    };
    for (const Case& c : cases) {
        // A new decoder for each case, so that no state passes from one to the next.
        KeyDecoder decoder;
        EXPECT_EQ(decodeAll(decoder, c.bytes), c.expected) << c.name;
    }
}

// The key words, characters and scan codes that the programs match by name are the ones the
// keyboard makes.
TEST(KeyTable, NamedKeysAreTheKeyboardsOwn) {
    using namespace platform::keys;
    EXPECT_EQ(asciiKey(0x1B), escKey);
    EXPECT_EQ(asciiKey('\r'), enterKey);
    EXPECT_EQ(asciiKey('\n'), ctrlEnterKey);
    EXPECT_EQ(asciiKey('\t'), tabKey);
    EXPECT_EQ(asciiKey('c', modCtrl), ctrlCKey);
    EXPECT_EQ(asciiKey('z', modCtrl), ctrlZKey);
    EXPECT_EQ(characterOf(asciiKey('\b')), backspaceChar);
    EXPECT_EQ(characterOf(asciiKey('-', modCtrl)), ctrlMinusChar);
    EXPECT_EQ(characterOf(asciiKey('\r', modCtrl)), ctrlEnterChar);
    // Only the scan codes are compared here, so the character half of the word plays no part.
    const struct {
        Special key;
        uint8_t scan;
    } scans[] = {{Special::home, homeScan},     {Special::up, upScan},         {Special::pageUp, pageUpScan},
                 {Special::left, leftScan},     {Special::right, rightScan},   {Special::end, endScan},
                 {Special::down, downScan},     {Special::pageDown, pageDownScan}, {Special::insert, insertScan},
                 {Special::del, deleteScan},    {Special::shiftTab, tabScan}};
    for (const auto& c : scans) EXPECT_EQ(scanOf(specialKey(c.key, 0)), c.scan) << static_cast<int>(c.key);
    EXPECT_EQ(scanOf(upKey), upScan);
    EXPECT_EQ(scanOf(downKey), downScan);
}

// The decoder has to remember which buttons are down, since a report names only the button that
// changed. Right pressed gives 2, middle pressed after it gives 6, and releasing right leaves 4.
TEST(KeyDecoder, MouseReportsTrackButtons) {
    // A report is code;column;row, counted from 1 and decoded from 0: 11;6 becomes 10,5. M is a
    // press or a motion and m a release. Code 32 added to the button marks motion, so 35 is motion
    // with no button and 32 motion with the left one. The wheel's 64 and 65 come out as cursor key
    // words, and 66 is skipped.
    const Case cases[] = {
        {"left press and release", "\x1b[<0;11;6M\x1b[<0;11;6m", "m1,10,5 m0,10,5"},
        {"right and middle", "\x1b[<2;1;1M\x1b[<1;2;1M\x1b[<2;2;1m", "m2,0,0 m6,1,0 m4,1,0"},
        {"motion", "\x1b[<35;20;3M\x1b[<32;21;3M", "m0,19,2 m1,20,2"},
        {"wheel is up and down", "\x1b[<64;1;1M\x1b[<65;1;1M\x1b[<66;1;1M", "4800 5000 -"},
        {"report then key", "\x1b[<35;80;25Mq", "m0,79,24 1071"},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        EXPECT_EQ(decodeAll(decoder, c.bytes), c.expected) << c.name;
    }
}

// Bytes that arrive at given times (ms); a wait moves a clock of its own, so no test sleeps.
class TimedSource final : public ByteSource {
public:
    struct Arrival {
        int atMs;
        std::string bytes;
    };
    explicit TimedSource(std::vector<Arrival> arrivals) {
        // Each byte carries the time of its group. The groups must be listed in order of time,
        // because the bytes are handed out in the order given.
        for (const Arrival& a : arrivals)
            for (char c : a.bytes) bytes_.push_back({a.atMs, static_cast<uint8_t>(c)});
    }
    bool next(uint8_t& byte, int timeoutMs) override {
        // A byte given back has already arrived, so it costs no time.
        if (takePushed(byte)) return true;
        // A wait that fails uses up its whole timeout, and a byte due exactly at the end of it
        // still counts. With the clock at 0 and a byte due at 40, a wait of 30 fails and leaves
        // the clock at 30; a wait of 50 succeeds and leaves it at 40.
        if (at_ >= bytes_.size() || bytes_[at_].first > nowMs_ + timeoutMs) {
            nowMs_ += timeoutMs;
            return false;
        }
        // A byte that arrived earlier is taken at once and never sets the clock back.
        if (bytes_[at_].first > nowMs_) nowMs_ = bytes_[at_].first;
        byte = bytes_[at_++].second;
        return true;
    }
    // The main loop's wait for input: the clock goes on to the next arrival.
    bool waitInput() {
        if (at_ >= bytes_.size()) return false;
        nowMs_ = std::max(nowMs_, bytes_[at_].first);
        return true;
    }

private:
    std::vector<std::pair<int, uint8_t>> bytes_;
    size_t at_ = 0;
    int nowMs_ = 0;
};

TEST(KeyDecoder, SequenceSplitOverASlowLinkIsOneKey) {
    // These times pin how long the decoder waits after Esc: a gap of 90 ms must still join into
    // one key, while one of 500 ms must give Esc and the letter as two. A longer wait would turn
    // the last case into Alt+Y.
    const struct {
        const char* name;
        std::vector<TimedSource::Arrival> arrivals;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"esc, then [A 40 ms later", {{0, "\x1b"}, {40, "[A"}}, {0x48E0}},
        {"esc [, then the rest 40 ms later", {{0, "\x1b[1;"}, {40, "5C"}}, {0x74E0}},
        {"esc, then OB 90 ms later", {{0, "\x1b"}, {90, "OB"}}, {0x50E0}},
        {"esc alone, a letter much later", {{0, "\x1b"}, {500, "y"}}, {0x011B, 0x1579}},
    };
    for (const auto& c : cases) {
        TimedSource in(c.arrivals);
        KeyDecoder decoder;
        std::vector<uint16_t> keys;
        // The outer loop moves the clock to the next arrival, and the inner one decodes until
        // nothing is left, as a program's main loop would.
        while (in.waitInput())
            for (Decoded d = decoder.decode(in); d.kind != Decoded::Kind::nothing; d = decoder.decode(in))
                if (d.kind == Decoded::Kind::key) keys.push_back(d.key);
        EXPECT_EQ(keys, c.expected) << c.name;
    }
}

TEST(KeyDecoder, OverlongSequenceIsRejectedWithoutLoss) {
    KeyDecoder decoder;
    // More digits than the decoder accepts in one sequence. It gives the bytes back as 43 keys:
    // Esc, [, forty times 1, and ~.
    const std::string params(40, '1');
    const std::string out = decodeAll(decoder, "\x1b[" + params + "~");
    // Esc, then every byte after it typed as itself.
    std::string expected = "011B 1A5B";
    for (int i = 0; i < 40; ++i) expected += " 0231";
    expected += " 297E";
    EXPECT_EQ(out, expected);
}

}  // namespace
