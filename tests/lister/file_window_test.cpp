// The file window: line steps through window moves in both directions, the end of the file,
// files of awkward sizes, a file that shrinks or cannot be read, and offsets beyond 4 GiB.
#include <filesystem>
#include <vector>

#include "lister/file_window.h"
#include "lister_fixture.h"

using qmklist::FileWindow;
using qmklist::noPosition;

namespace {

// Lines of 0 to 96 characters, so that line starts fall anywhere in the 16 KiB halves.
std::string unevenLines(int count, std::vector<uint64_t>& starts) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        starts.push_back(text.size());
        text += std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)) + "\n";
    }
    return text;
}

}  // namespace

TEST_F(ListerTest, LineStepsGiveTheSameLinesForwardAndBackward) {
    std::vector<uint64_t> starts;
    const std::string text = unevenLines(3000, starts);  // about 145 KiB: many window moves
    makeFile("UNEVEN.TXT", text);
    FileWindow& w = openWindow("UNEVEN.TXT");
    w.loadStart();

    uint64_t line = 0;
    for (size_t i = 1; i < starts.size(); ++i) {
        ASSERT_TRUE(w.lineDown(line));
        ASSERT_EQ(line, starts[i]);
        ASSERT_EQ(w.at(line), static_cast<uint8_t>(text[line]));
    }
    ASSERT_TRUE(w.lineDown(line));  // over the last line feed: the end of the file
    EXPECT_EQ(line, text.size());
    EXPECT_EQ(w.at(line), -1);
    EXPECT_FALSE(w.lineDown(line));
    EXPECT_EQ(line, text.size());

    for (size_t i = starts.size(); i-- > 0;) {
        ASSERT_TRUE(w.lineUp(line));
        ASSERT_EQ(line, starts[i]);
        ASSERT_EQ(w.at(line + 1), static_cast<uint8_t>(text[line + 1]));
    }
    EXPECT_FALSE(w.lineUp(line));
    EXPECT_EQ(line, 0u);
}

TEST_F(ListerTest, LastLineWithoutLineFeedDoesNotMoveDown) {
    makeFile("NOLF.TXT", "one\ntwo\nthree");
    FileWindow& w = openWindow("NOLF.TXT");
    w.loadStart();
    uint64_t line = 8;
    EXPECT_FALSE(w.lineDown(line));
    EXPECT_EQ(line, 8u);
    EXPECT_TRUE(w.lineUp(line));
    EXPECT_EQ(line, 4u);
}

TEST_F(ListerTest, ExactlyOneWindowOfFileEndsAtTheUpperHalf) {
    std::string text = numberedLines(3276) + "1234567\n";  // 32,768 bytes
    ASSERT_EQ(text.size(), 32768u);
    makeFile("FULL.TXT", text);
    FileWindow& w = openWindow("FULL.TXT");
    w.loadStart();
    EXPECT_EQ(w.windowFileOffset, 0u);
    EXPECT_EQ(w.dataEnd, qmklist::dataFull);

    EXPECT_EQ(w.at(32768), -1);
    EXPECT_EQ(w.windowFileOffset, 16384u);
    EXPECT_EQ(w.dataEnd, 16384u);
    EXPECT_EQ(w.at(32767), '\n');
    uint64_t line = 32768;
    EXPECT_TRUE(w.lineUp(line));
    EXPECT_EQ(line, 32760u);
}

TEST_F(ListerTest, LastTopIsWhereLineStepsComeToRest) {
    const std::string longLast = "head\n" + std::string(50000, 'z');
    struct Case {
        const char* name;
        std::string text;
        uint64_t top;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"no final line feed", "a\nb", 2},
        {"final line feed", "a\nb\n", 4},
        {"one long line", std::string(40000, 'x'), 0},
        {"long last line", longLast, 5},
        {"a full window", numberedLines(3276) + "1234567\n", 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFile("END.TXT", c.text);
        FileWindow& w = openWindow("END.TXT");
        w.loadStart();
        EXPECT_EQ(w.lastTop(0), c.top);
        uint64_t line = 0;
        while (w.lineDown(line)) {
        }
        EXPECT_EQ(line, c.top) << "line-down steps rest elsewhere";
        platform::detail::closeAllFiles();
    }
}

// Bytes the window read before the file shrank stay as they were read; every read after it finds
// the new end, and the steps still come home to the start.
TEST_F(ListerTest, ShrunkFileIsReadOnlyAsFarAsItGoes) {
    makeFile("LOG.TXT", numberedLines(10000));  // 100,000 bytes
    FileWindow& w = openWindow("LOG.TXT");
    w.loadStart();
    uint64_t line = w.lastTop(0);
    EXPECT_EQ(line, 100000u);

    std::filesystem::resize_file(host("LOG.TXT"), 20000);
    int steps = 0;
    bool inside = false;
    for (uint64_t before = line; w.lineUp(line); before = line) {
        ASSERT_LT(line, before);
        ASSERT_LT(++steps, 20000);
        if (line < 20000) inside = true;
        if (inside) {
            ASSERT_EQ(line % 10, 0u) << "not a line start of the file as it is now";
        }
    }
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(w.lastTop(0), 20000u);
    EXPECT_EQ(w.at(20000), -1);
}

TEST_F(ListerTest, ReadErrorCountsAsTheEndOfTheFile) {
    makeFile("GONE.TXT", numberedLines(10000));
    FileWindow& w = openWindow("GONE.TXT");
    w.loadStart();
    ASSERT_EQ(dos::closeFile(w.handle), dos::errNone);  // every later seek and read fails
    EXPECT_EQ(w.at(0), 'l');                             // still in the window
    EXPECT_EQ(w.at(90000), -1);
    EXPECT_EQ(w.lastTop(0), 0u);
}

TEST_F(ListerTest, OffsetsBeyondFourGiBAreShown) {
    const uint64_t size = (5ull << 30) + 20;  // sparse: costs no disk space
    {
        std::ofstream(host("HUGE.TXT"), std::ios::binary) << "first line\n";
    }
    std::filesystem::resize_file(host("HUGE.TXT"), size - 20);
    {
        std::ofstream out(host("HUGE.TXT"), std::ios::binary | std::ios::in);
        out.seekp(static_cast<std::streamoff>(size - 20));
        out << "\nnext line\nlast line";
    }
    FileWindow& w = openWindow("HUGE.TXT");
    w.loadStart();
    EXPECT_EQ(w.at(0), 'f');
    const uint64_t top = w.lastTop(0);
    EXPECT_EQ(top, size - 9);
    EXPECT_EQ(w.at(top), 'l');
    uint64_t line = top;
    EXPECT_TRUE(w.lineUp(line));
    EXPECT_EQ(line, size - 19);
    EXPECT_EQ(w.at(line), 'n');
    EXPECT_EQ(w.findForward(line, 'l'), size - 14);
}
