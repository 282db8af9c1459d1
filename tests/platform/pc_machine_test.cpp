// The PC half on the headless backend: the reset of startHeadless, BIOS video state, keyboard
// and DOS 08h, the scripted mouse, the clock's midnight flag, and the printer ports' status.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include "platform/pc/clock.h"
#include "platform/pc/critical_error.h"
#include "platform/pc/detail/pc_state.h"
#include "platform/terminal/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/machine.h"
#include "platform/pc/mouse.h"
#include "platform/pc/printer.h"
#include "platform/pc/video.h"
#include "tests/support/temp_folder.h"

namespace {

// The clock counts from 0 to one below this and then starts again at 0.
constexpr uint32_t ticksPerDay = 0x1800B0;

TEST(PcMachine, StartHeadlessResetsEverything) {
    platform::startHeadless(platform::MachineConfig{});
    // From here to the restart each piece of state gets a value that differs from its starting
    // one, so a part the reset missed would show below.
    bios::videoMemory()[100] = 'X';
    bios::setCursor(0, 5, 6);
    bios::setCursorShape(2, 7);
    bios::setBlink(false);
    const uint8_t white[3] = {63, 63, 63};
    bios::loadColourRegisters(0, 1, white);
    platform::headless::pushKeys({0x1E61});
    platform::headless::setVideoMode(7);
    platform::headless::setTicks(500);

    platform::startHeadless(platform::MachineConfig{});
    // Each cell is a character byte followed by its attribute. ASSERT ends the test at the first
    // wrong cell instead of reporting thousands of them.
    for (int i = 0; i < bios::videoBytes; i += 2) {
        ASSERT_EQ(bios::videoMemory()[i], ' ');
        ASSERT_EQ(bios::videoMemory()[i + 1], 0x07);
    }
    // None of these is the value expected afterwards, so a call that wrote nothing would be
    // caught.
    uint8_t row = 9, column = 9, start = 0, end = 0;
    bios::readCursor(0, row, column);
    bios::cursorShape(start, end);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
    EXPECT_TRUE(bios::blinkEnabled());
    EXPECT_EQ(platform::headless::pendingKeys(), 0u);
    EXPECT_EQ(bios::videoMode(), 3);
    // The default configuration has no mouse, so the driver's reset reports none.
    EXPECT_FALSE(mouse::reset());
    // Starts as true so that the call itself has to clear it.
    bool midnight = true;
    EXPECT_EQ(bios::ticks(midnight), 0u);
    EXPECT_FALSE(midnight);
    EXPECT_TRUE(platform::isHeadless());
}

TEST(PcMachine, ColourRegistersStartAsTheEgaColours) {
    platform::startHeadless(platform::MachineConfig{});
    // Bits 0 to 2 of a register's number add 42 to blue, green and red, and bits 3 to 5 add 21 to
    // the same colours. Register 20 is 16 + 4: red 42, green 21, blue 0. Register 57 is 32 + 16 +
    // 8 + 1: red 21, green 21, blue 63.
    const struct {
        uint8_t reg, r, g, b;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 42}, {4, 42, 0, 0}, {7, 42, 42, 42}, {20, 42, 21, 0},
                 {56, 21, 21, 21}, {57, 21, 21, 63}, {62, 63, 63, 21}, {63, 63, 63, 63}};
    for (const auto& c : cases) {
        uint8_t rgb[3];
        bios::readColourRegisters(c.reg, 1, rgb);
        EXPECT_EQ(rgb[0], c.r) << int(c.reg);
        EXPECT_EQ(rgb[1], c.g) << int(c.reg);
        EXPECT_EQ(rgb[2], c.b) << int(c.reg);
    }
    // Loads keep six bits; registers past 63 are neither written nor read from.
    const uint8_t values[12] = {1, 2, 3, 0xFF, 5, 6, 7, 8, 9, 10, 11, 12};
    // Four registers from 62 on: the first two are stored, with FFh cut to 63, and the two past
    // the end are dropped.
    bios::loadColourRegisters(62, 4, values);
    uint8_t back[12];
    // The filler tells a zero written by the read from a byte it left alone: the registers past 63
    // must come back as 0, not AAh.
    std::fill(std::begin(back), std::end(back), 0xAA);
    bios::readColourRegisters(62, 4, back);
    const uint8_t expected[12] = {1, 2, 3, 63, 5, 6, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(back), std::end(back), std::begin(expected)));
}

TEST(PcMachine, VideoModeDecidesSegmentAndDataArea) {
    platform::startHeadless(platform::MachineConfig{});
    uint8_t al = 0, bl = 0;
    bios::displayCombination(al, bl);
    EXPECT_EQ(al, 0x1A);
    EXPECT_EQ(bl, 0x08);
    EXPECT_EQ(bios::videoSegment(), 0xB800);
    // Offsets in the BIOS data area: 49h is the video mode, 4Ah the columns, 4Eh the start of the
    // page shown, 63h the low byte of the CRT controller's port (3D4h for colour, 3B4h for
    // monochrome) and 84h the number of the last row.
    EXPECT_EQ(bios::dataAreaByte(0x49), 3);
    EXPECT_EQ(bios::dataAreaByte(0x4A), 80);
    EXPECT_EQ(bios::dataAreaByte(0x4E), 0);
    EXPECT_EQ(bios::dataAreaByte(0x63), 0xD4);
    EXPECT_EQ(bios::dataAreaByte(0x84), 24);
    platform::headless::setVideoMode(7);
    bios::displayCombination(al, bl);
    EXPECT_EQ(bl, 0x07);  // no palette swap on a monochrome display
    EXPECT_EQ(bios::videoSegment(), 0xB000);
    EXPECT_EQ(bios::dataAreaByte(0x49), 7);
    EXPECT_EQ(bios::dataAreaByte(0x63), 0xB4);
}

TEST(PcMachine, KeysAndDosCharacterInput) {
    platform::startHeadless(platform::MachineConfig{});
    platform::headless::pushText("Az\r");
    EXPECT_TRUE(bios::keyAvailable());
    EXPECT_EQ(bios::readKey(), 0x1E41);
    EXPECT_EQ(bios::readKey(), 0x2C7A);
    EXPECT_EQ(bios::readKey(), 0x1C0D);
    EXPECT_FALSE(bios::keyAvailable());
    EXPECT_EQ(bios::readKey(), 0x011B);  // nothing can come: Esc, never a wait

    // Extended keys come as 0 then the scan code; E0h typed as a character stays itself.
    platform::headless::pushKeys({0x48E0, 0x1E61, 0x3B00, 0x00E0});
    // Four key words give six characters. 48E0 has a scan code, so its E0h marks an extended key
    // and it comes as 0, 48h; 00E0 has none, so its E0h is the character itself.
    const uint8_t expected[] = {0, 0x48, 'a', 0, 0x3B, 0xE0};
    for (uint8_t e : expected) EXPECT_EQ(dos::readCharNoEcho(), e);

    // Each read takes one scripted state. Once they are used up the answer is 0, so a program
    // waiting for Alt to be released does not hang.
    platform::headless::pushShiftStates({0x08, 0x08});
    EXPECT_EQ(bios::shiftState(), 0x08);
    EXPECT_EQ(bios::shiftState(), 0x08);
    EXPECT_EQ(bios::shiftState(), 0);  // Alt released
}

TEST(PcMachine, ScriptedMouseClicksRelease) {
    platform::startHeadless(platform::MachineConfig{});
    platform::headless::setMousePresent(true);
    EXPECT_TRUE(mouse::reset());
    // The two settings queue up and each read takes one, so the first read below sees this one and
    // the second sees the click.
    platform::headless::setMouse(0, 10, 5);
    platform::headless::setMouse(1, 12, 6);
    uint16_t buttons = 9, x = 0, y = 0;
    mouse::state(buttons, x, y);
    EXPECT_EQ(buttons, 0);
    // Positions are in pixels, 8 to a cell: column 10 is 80 and row 5 is 40.
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 40);
    mouse::state(buttons, x, y);
    EXPECT_EQ(buttons, 1);
    // The script has run out: the button comes up by itself and the pointer stays at the last
    // place, 12 * 8 and 6 * 8.
    mouse::state(buttons, x, y);  // a wait for the release ends
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 48);
    // A position is cut to the cell it falls in and kept on the screen: 83 becomes 80, and 2000
    // becomes 192, which is row 24.
    mouse::setPosition(83, 2000);
    mouse::state(buttons, x, y);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 192);
}

// A terminal's press and release can arrive in one read: the click is still seen, where it was
// pressed, even when the pointer was reported elsewhere after it.
TEST(PcMachine, TerminalClickInOneReadIsSeenOnce) {
    platform::startHeadless(platform::MachineConfig{});
    platform::detail::resetMouse(true, false);
    EXPECT_TRUE(mouse::reset());
    // The reports all come in before the program asks once. The press must be kept until it has
    // been read, together with its own place.
    platform::detail::mouseReport(1, 12, 6);
    platform::detail::mouseReport(0, 12, 6);
    platform::detail::mouseReport(0, 30, 9);
    uint16_t buttons = 0, x = 0, y = 0;
    mouse::state(buttons, x, y);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 48);
    // Only now does the pointer move on to the last report, 30 * 8 and 9 * 8.
    mouse::state(buttons, x, y);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(x, 240);
    EXPECT_EQ(y, 72);
}

TEST(PcMachine, ClockStepsAndFlagsMidnight) {
    platform::startHeadless(platform::MachineConfig{});
    bool midnight = false;
    platform::headless::setTicks(100);
    EXPECT_EQ(bios::ticks(midnight), 100u);
    EXPECT_EQ(bios::ticks(midnight), 101u);  // each read moves the clock on, so waits end
    EXPECT_FALSE(midnight);

    // The read returns the last tick of the day and then steps past it, so the wrap to 0 and the
    // flag show up in the read after it.
    platform::headless::setTicks(ticksPerDay - 1);
    EXPECT_EQ(bios::ticks(midnight), ticksPerDay - 1);
    EXPECT_FALSE(midnight);
    EXPECT_EQ(bios::ticks(midnight), 0u);
    EXPECT_TRUE(midnight);
    EXPECT_EQ(bios::ticks(midnight), 1u);
    EXPECT_FALSE(midnight);  // the read cleared it

    // Without the step per read the clock stands still, so the two reads below return the same
    // tick and differ only in the flag.
    platform::headless::setTickAutoStep(0);
    platform::headless::setTicks(10);
    // 10 + a day + 5 wraps to 15 and raises the flag, just as stepping over midnight does.
    platform::headless::advanceTicks(ticksPerDay + 5);
    EXPECT_EQ(bios::ticks(midnight), 15u);
    EXPECT_TRUE(midnight);
    EXPECT_EQ(bios::ticks(midnight), 15u);
    EXPECT_FALSE(midnight);
}

TEST(PcMachine, RowText) {
    platform::startHeadless(platform::MachineConfig{});
    // A row is 80 cells of two bytes, so row 3 begins at 480; characters stand at even offsets and
    // the one at 158 is column 79.
    uint8_t* row3 = bios::videoMemory() + 3 * 160;
    row3[0] = 'O';
    row3[2] = 'K';
    row3[158] = 0xCD;
    const std::string text = platform::headless::rowText(3);
    ASSERT_EQ(text.size(), 80u);
    EXPECT_EQ(text.substr(0, 3), "OK ");
    EXPECT_EQ(static_cast<uint8_t>(text[79]), 0xCD);
    // Rows run from 0 to 24, and a number outside them gives an empty string, not a read past the
    // screen.
    EXPECT_EQ(platform::headless::rowText(25), "");
    EXPECT_EQ(platform::headless::rowText(-1), "");
}

// Printer ports: the status INT 17h gives for each kind of sink.
class PrinterTest : public ::testing::Test {
protected:
    // The counters are static and outlive a test, so they are cleared before each one.
    void SetUp() override {
        dir_ = folder.path().string();
        calls = 0;
        codes.clear();
    }
    // The handler goes first, so that ending an open job cannot call back into the test. The
    // temporary folder is a member and still exists while the sink is closed.
    void TearDown() override {
        dos::setCriticalErrorHandler(nullptr);
        platform::MachineConfig none;
        platform::startHeadless(none);  // ends any job still open
    }
    static std::string read(const std::string& path) {
        // Binary, so that line ends are compared as they were printed. A missing file reads as an
        // empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Static, because the handler is set as a plain function pointer; what it records therefore
    // has to be static too. Each call adds the last digit of its code, so code 10 shows as 0.
    static uint8_t onError(uint8_t port, uint8_t code, bool device) {
        ++calls;
        lastPort = port;
        codes += static_cast<char>('0' + code % 10);
        EXPECT_TRUE(device);
        // Only the first call can answer retry; the second always fails, so a fault that stays
        // cannot loop for ever.
        return calls == 1 && retryFirst ? dos::criticalRetry : dos::criticalFail;
    }
    // An empty sink leaves the port absent. The handler is set once the machine has started.
    void start(const std::string& lpt1, const std::string& lpt2 = "") {
        platform::MachineConfig config;
        config.lpt1 = lpt1;
        config.lpt2 = lpt2;
        platform::startHeadless(config);
        dos::setCriticalErrorHandler(onError);
    }
    // Stops at the first status other than selected and not busy, and returns it. When nothing
    // goes wrong the status is that of the last byte; an empty string gives 0.
    static uint8_t printAll(uint8_t port, const std::string& bytes) {
        uint8_t status = 0;
        for (char c : bytes) {
            status = bios::printByte(port, static_cast<uint8_t>(c));
            if (status != (bios::printerSelected | bios::printerNotBusy)) break;
        }
        return status;
    }
    // A key read ends the print job: the sink has all the bytes.
    static void endJob() { bios::readKey(); }

    TempFolder folder{"printer"};
    std::string dir_;
    static inline int calls = 0;
    static inline std::string codes;
    static inline int lastPort = -1;
    // SetUp leaves this alone, so a test that changes it has to put it back.
    static inline bool retryFirst = false;
};

TEST_F(PrinterTest, FileSinkAppends) {
    const std::string path = dir_ + "/lpt1.txt";
    // The temporary stream closes at the end of this statement, so the old text is in the file
    // before the port opens it.
    std::ofstream(path) << "old\n";
    start(path);
    EXPECT_EQ(bios::printerStatus(0), 0x90);
    EXPECT_EQ(printAll(0, "page\f"), 0x90);
    endJob();
    // The second job opens the file again and must add to the first one's text, not replace it.
    EXPECT_EQ(printAll(0, "two"), 0x90);
    endJob();
    EXPECT_EQ(read(path), "old\npage\ftwo");
    EXPECT_EQ(calls, 0);
}

TEST_F(PrinterTest, AbsentPortTimesOut) {
    start("");
    EXPECT_EQ(bios::printerStatus(0), bios::printerTimeout);
    EXPECT_EQ(bios::printByte(0, 'x'), bios::printerTimeout);
    EXPECT_EQ(bios::printByte(1, 'x'), bios::printerTimeout);
    // A port number beyond those configured answers like an absent one.
    EXPECT_EQ(bios::printByte(7, 'x'), bios::printerTimeout);
    // A missing port is a timeout, not a device fault, so the handler is never asked.
    EXPECT_EQ(calls, 0);
}

TEST_F(PrinterTest, CommandSinkReadsTheBytesWithoutAShell) {
    const std::string out = dir_ + "/piped.txt";
    // The leading | makes the sink a command that reads the bytes on its input; here it is on the
    // second port.
    start("", "|tee " + out);
    EXPECT_EQ(printAll(1, "a;b $(x)\r\n"), 0x90);
    endJob();
    EXPECT_EQ(read(out), "a;b $(x)\r\n");
}

// The end of a job tells whether the sink took it: a command's exit code counts, since a pipe
// takes a short job whole before the command has even looked at its queue.
TEST_F(PrinterTest, EndOfJobAnswersWhetherTheSinkTookIt) {
    const std::string out = dir_ + "/job.txt";
    const struct {
        std::string sink;
        uint8_t status;
    } cases[] = {
        {"|tee -a " + out, 0x90},
        {out, 0x90},
        {"|grep -q no-such-text", bios::printerIoError},  // reads it all, then fails
    };
    for (const auto& c : cases) {
        // The first two cases write to the same path and both append, so what one left would show
        // up in the other.
        std::remove(out.c_str());
        start(c.sink);
        // The failing command accepts the bytes as well; its exit code is known only when the job
        // ends.
        EXPECT_EQ(printAll(0, "page\f"), 0x90) << c.sink;
        EXPECT_EQ(bios::endPrintJob(0), c.status) << c.sink;
        // The result of the job stays as the port's status after the job is over.
        EXPECT_EQ(bios::printerStatus(0), c.status) << c.sink;
        if (c.status == 0x90) {
            EXPECT_EQ(read(out), "page\f") << c.sink;  // no key read needed
        }
        EXPECT_EQ(bios::endPrintJob(0), c.status) << c.sink << ": a second end changes nothing";
        // A command that fails at the end of a job shows only in the status; the handler is not
        // called.
        EXPECT_EQ(calls, 0) << c.sink;
    }
    start("");
    EXPECT_EQ(bios::endPrintJob(0), bios::printerTimeout);
}

TEST_F(PrinterTest, FaultsGoThroughTheCriticalErrorHandler) {
    // The codes column holds one digit for each call of the handler, so a retried open gives 22.
    // /dev/full can be opened but refuses each write for lack of space, which is reported as out
    // of paper, code 9.
    const struct {
        const char* name;
        std::string sink;
        bool retry;
        uint8_t status;
        const char* codes;
    } cases[] = {
        // A sink that cannot be opened is a printer not ready (2); one that fails a write, a
        // write fault (10, seen as 0).
        {"missing folder", dir_ + "/none/lpt", false, bios::printerIoError, "2"},
        {"missing folder, retried", dir_ + "/none/lpt", true, bios::printerIoError, "22"},
        {"full device", "/dev/full", false, bios::printerOutOfPaper | bios::printerSelected, "9"},
        {"unknown command", "|qm-no-such-printer-command", false, bios::printerIoError, "2"},
        {"command that quits: no retry", "|true", false, bios::printerIoError, ""},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole test, so each case clears the counters itself; the retry
        // also depends on the count starting at 0.
        calls = 0;
        codes.clear();
        retryFirst = c.retry;
        start(c.sink);
        // More than a pipe holds, 64 KiB by default on Linux, so writing to a command that has
        // quit must fail while bytes are still being sent.
        const uint8_t status = printAll(0, std::string(200000, 'x'));
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(bios::printerStatus(0), c.status) << c.name;
        EXPECT_EQ(codes, c.codes) << c.name;
        // Without a call, lastPort would still hold the value of an earlier case.
        if (calls > 0) {
            EXPECT_EQ(lastPort, 0) << c.name;
        }
    }
    retryFirst = false;
    // The handler is told which port: LPT2 is port 1.
    start("", dir_ + "/none/lpt");
    EXPECT_EQ(printAll(1, "x"), bios::printerIoError);
    EXPECT_EQ(lastPort, 1);
}

}  // namespace
