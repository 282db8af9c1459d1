// The report in the lister: no lister, a lister that is missing, one that runs, one that DOS
// cannot start; the tail the lister gets and the screen it leaves behind.
#include <sys/stat.h>

#include <memory>

#include "platform/pc/detail/backend.h"
#include "platform/pc/video.h"
#include "shell/view_report.h"
#include "shell_fixture.h"

namespace {

using platform::headless::pendingKeys;
using platform::headless::pushKeys;

// The headless display that also keeps every distinct screen a key read looked at, so that a
// test can tell which messages were shown and in what order.
class WatchedBackend final : public platform::detail::Backend {
public:
    explicit WatchedBackend(std::vector<std::string>& screens) : screens_(screens) {}
    void poll() override {
        std::string screen;
        for (int row = 0; row < bios::screenRows; ++row)
            screen += platform::headless::rowText(row) + "\n";
        if (screens_.empty() || screens_.back() != screen) screens_.push_back(screen);
    }
    bool wait(int) override { return false; }
    void flush() override {}
    bool isHeadless() const override { return true; }

private:
    std::vector<std::string>& screens_;
};

// A lister that writes how it was called, and ends with return code 3.
constexpr const char* recordingLister =
    "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"${0%/*}/../CALLED.TXT\"\nexit 3\n";

class ViewReportTest : public ShellTest {
protected:
    void TearDown() override {
        platform::detail::setBackend(platform::detail::makeHeadlessBackend());
        ShellTest::TearDown();
    }
    // The machine with a screen of distinct cells, which the lister's run must leave as it was.
    void startWatched() {
        start();
        platform::detail::setBackend(std::make_unique<WatchedBackend>(screens));
        screens.clear();
        uint8_t* video = bios::videoMemory();
        for (int i = 0; i < bios::videoBytes; i += 2) {
            video[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
            video[i + 1] = static_cast<uint8_t>(0x10 + (i / 160) % 7);
        }
    }
    void setLister(const char* name) {
        std::strncpy(qmk.shell.config.listerName, name, sizeof qmk.shell.config.listerName - 1);
    }
    void setReport(const std::string& dosPath) {
        std::snprintf(qmk.shell.workPath, sizeof qmk.shell.workPath, "%s", dosPath.c_str());
    }
    void makeLister(const std::string& relative, mode_t mode = 0755) {
        makeFile(relative, recordingLister);
        chmod(host(relative).c_str(), mode);
    }
    std::string videoBytes() const {
        return std::string(reinterpret_cast<const char*>(bios::videoMemory()), bios::videoBytes);
    }
    // Index of the first kept screen (from `from`) that shows the text; -1 when none does.
    int shownAt(const std::string& text, int from = 0) const {
        for (size_t i = static_cast<size_t>(from); i < screens.size(); ++i)
            if (screens[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    std::vector<std::string> screens;
};

TEST_F(ViewReportTest, NoListerConfiguredShowsNothing) {
    makeFile("data/HARDDRIV.RPT", "report\r\n");
    startWatched();
    setReport("D:\\DATA\\HARDDRIV.RPT");
    const std::string before = videoBytes();
    pushKeys({'!'});
    EXPECT_TRUE(viewReport());
    EXPECT_EQ(pendingKeys(), 1u);
    EXPECT_EQ(videoBytes(), before);
    EXPECT_FALSE(exists("CALLED.TXT"));
}

TEST_F(ViewReportTest, MissingListerIsNamedThenTheDialogOpens) {
    makeFolder("data");
    startWatched();
    setLister("NOSUCH.COM");
    setReport("D:\\DATA\\HARDDRIV.RPT");
    const std::string before = videoBytes();
    pushKeys({'x', keys::esc});  // a key for the message, Esc for the dialog
    viewReport();
    EXPECT_EQ(pendingKeys(), 0u);
    const int message = shownAt("Lister NOSUCH.COM");
    ASSERT_GE(message, 0);
    EXPECT_NE(screens[static_cast<size_t>(message)].find("was not found"), std::string::npos);
    EXPECT_GT(shownAt("Configure Quillmark", message), message);
    EXPECT_TRUE(qmk.shell.configDialogUsed);
    EXPECT_EQ(videoBytes(), before);
}

TEST_F(ViewReportTest, ListerRunsOnTheReportAndTheScreenComesBack) {
    for (const std::string where : {"work", "bin"}) {  // the current folder, a folder on PATH
        SCOPED_TRACE(where);
        makeFile("data/HARDDRIV.RPT", "report\r\n");
        makeLister(where + "/SHOWRPT.COM");
        startWatched();
        setLister("SHOWRPT.COM");
        setReport("D:\\DATA\\HARDDRIV.RPT");
        const std::string before = videoBytes();
        pushKeys({keys::esc, '!'});  // Esc on the message does not stop the start
        EXPECT_TRUE(viewReport());
        EXPECT_EQ(pendingKeys(), 1u);
        EXPECT_GE(shownAt("The lister shows the"), 0);
        EXPECT_EQ(read("CALLED.TXT"), "1\n" + host("data/HARDDRIV.RPT") + "\n");
        EXPECT_EQ(qmk.shell.listerExitCode, 3);
        EXPECT_EQ(videoBytes(), before);
        std::filesystem::remove(host(where + "/SHOWRPT.COM"));
        std::filesystem::remove(host("CALLED.TXT"));
    }
}

TEST_F(ViewReportTest, TailHoldsTheReportPathAsTheFirstWord) {
    const std::string longName = "D:\\DATA\\" + std::string(52, 'A');  // 60 characters
    struct Case {
        std::string workPath;
        std::string word;  // what the tail carries
    };
    const Case cases[] = {
        {"D:\\DATA\\HARDDRIV.RPT", "D:\\DATA\\HARDDRIV.RPT"},
        {"D:\\DATA\\HARDDRIV.RPT OLD", "D:\\DATA\\HARDDRIV.RPT"},  // up to the first blank
        {longName + "BCDEF", longName},                            // at most 60 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workPath);
        makeLister("work/SHOWRPT.COM");
        start();
        setLister("SHOWRPT.COM");
        setReport(c.workPath);
        pushKeys({keys::enter});
        ASSERT_TRUE(viewReport());
        const uint8_t* tail = qmk.shell.listerTail;
        const std::string expected =
            std::string(1, static_cast<char>(c.word.size() + 1)) + " " + c.word + "\r";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail), expected.size()), expected);
    }
}

TEST_F(ViewReportTest, RefusedStartShowsBothMessagesAndKeepsTheExitCode) {
    makeFile("data/HARDDRIV.RPT", "report\r\n");
    makeLister("work/SHOWRPT.COM", 0644);  // not executable: DOS answers access denied
    startWatched();
    setLister("SHOWRPT.COM");
    setReport("D:\\DATA\\HARDDRIV.RPT");
    qmk.shell.listerExitCode = 3;  // from an earlier run
    const std::string before = videoBytes();
    pushKeys({keys::enter, keys::enter, keys::enter});
    EXPECT_FALSE(viewReport());
    EXPECT_EQ(pendingKeys(), 0u);
    const int bottom = shownAt("The lister cannot be started.");
    ASSERT_GE(bottom, 0);
    const int numbered = shownAt("DOS error code:", bottom);
    ASSERT_GT(numbered, bottom);
    const std::string& screen = screens[static_cast<size_t>(numbered)];
    const size_t label = screen.find("DOS error code:");
    std::string number = screen.substr(label + 15, 7);
    number.erase(0, number.find_first_not_of(' '));
    EXPECT_EQ(number.substr(0, number.find(' ')), "5");
    EXPECT_EQ(qmk.shell.listerExitCode, 3);
    EXPECT_FALSE(exists("CALLED.TXT"));
    EXPECT_EQ(videoBytes(), before);
}

}  // namespace
