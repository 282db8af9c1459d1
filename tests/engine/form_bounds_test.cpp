// Forms that ask for more than fits: the runner clips to the screen, ignores items beyond 20,
// and leaves alone buffers outside the program's data (the sanitizer build watches the rest).
#include "engine_fixture.h"

namespace {

using namespace platform::headless;

// Builds an ordinary form: window, one attribute run, one text line, and the given items.
struct FormBuilder {
    std::vector<uint8_t> bytes;
    void word(uint16_t w) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    std::vector<uint8_t> build(uint8_t column, uint8_t row, uint8_t width, uint8_t height, uint8_t flags,
                               const std::vector<std::array<uint8_t, 12>>& items, const std::string& line) {
        bytes.clear();
        word(8);
        word(19);
        word(0);  // lines offset, patched below
        word(0);  // items offset
        bytes.insert(bytes.end(), {column, row, width, height, flags, 0, '9', '9', '9', '9', '9'});
        bytes.insert(bytes.end(), {0, 0, 0x2E, 255});  // one run of 255 cells
        word(0xFFFF);
        const uint16_t lines = static_cast<uint16_t>(bytes.size());
        bytes.insert(bytes.end(), {0, 0, 0});
        const size_t textOffsetAt = bytes.size();
        word(0);
        word(0xFFFF);
        const uint16_t textOffset = static_cast<uint16_t>(bytes.size());
        for (char c : line) bytes.push_back(static_cast<uint8_t>(~c));
        bytes.push_back(0);
        const uint16_t itemsOffset = static_cast<uint16_t>(bytes.size());
        for (const auto& it : items) bytes.insert(bytes.end(), it.begin(), it.end());
        word(0xFFFF);
        bytes[4] = static_cast<uint8_t>(lines);
        bytes[5] = static_cast<uint8_t>(lines >> 8);
        bytes[6] = static_cast<uint8_t>(itemsOffset);
        bytes[7] = static_cast<uint8_t>(itemsOffset >> 8);
        bytes[textOffsetAt] = static_cast<uint8_t>(textOffset);
        bytes[textOffsetAt + 1] = static_cast<uint8_t>(textOffset >> 8);
        bytes.resize((bytes.size() + 15) / 16 * 16 + 16, 0);
        return bytes;
    }
};

std::array<uint8_t, 12> outputItem(uint8_t column, uint8_t row, uint8_t width, uint16_t data, uint8_t flags = 0) {
    return {column, row, 0x1F, width, 3, flags, static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8), 0, 0, 0, 0};
}

TEST_F(EngineTest, ItemsBeyondTwentyAreIgnored) {
    std::memcpy(testData.status.text, "XXXXXXXXXX", 10);
    std::vector<std::array<uint8_t, 12>> items;
    for (uint8_t i = 0; i < 22; ++i) items.push_back(outputItem(i, 1, 1, offsetof(TestData, status)));
    FormBuilder builder;
    std::vector<uint8_t> f = builder.build(0, 0, 30, 3, 0, items, "");
    const std::vector<uint8_t> stored = f;
    runForm(f.data(), {.showOnly = true, .drawInPlace = true});
    EXPECT_EQ(textAt(0, 1, 22), std::string(20, 'X') + "  ");
    EXPECT_EQ(f, stored);  // item positions and window written back
}

TEST_F(EngineTest, WindowRunsAndTextPastTheScreenAreClipped) {
    fillPattern();
    const Screen before = screen();
    FormBuilder builder;
    // A window that starts near the bottom right corner and claims the whole screen's size,
    // a run of 255 cells, a text line longer than what is left of the screen, and fields
    // whose buffers lie outside the program's data.
    std::vector<uint8_t> f = builder.build(
        75, 23, 80, 25, 0x01,
        {outputItem(0, 0, 10, 0xFF00), outputItem(1, 1, 6, 0xFFF0, 0x02),
         {2, 0, 0x1F, 8, 0, 0x20, 0xF0, 0xFF, 0, 0, 0, 0}},
        std::string(300, 'L'));
    pushText("typed");
    pushKeys({keys::tab, keys::esc});
    runForm(f.data());
    // Runs go on in video-memory order past the window; nothing lands before its first cell.
    const Screen after = screen();
    const size_t first = (23 * 80 + 75) * 2;
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + first, before.begin()));
    EXPECT_EQ(testData.status.text[0], ' ');
}

}  // namespace
