// DOS processes: the command tail, the environment, paths both ways, child programs, the clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/detail/dos_state.h"
#include "platform/dos/dos_process.h"
#include "platform/terminal/headless.h"
#include "tests/platform/dos_fixture.h"

namespace {

using ProcessTest = DosDriveTest;

// Exercises the start of a DOS program and its dealings with the host: arguments become a command
// tail, host paths become DOS paths and back, and child programs get host paths again. Host files
// are made first and the DOS half is started afterwards, either from an argument vector or from a
// ready-made tail, because arguments and PATH entries are converted according to what exists at
// that moment. This helper reads the tail by its stored length, as the text ends in a carriage
// return and not in a null.
std::string tailText() {
    const dos::ProgramPrefix& p = dos::programPrefix();
    return std::string(p.tail, p.tailLength);
}

TEST_F(ProcessTest, TailFromArgumentsTurnsExistingHostPathsIntoDosPaths) {
    makeFile("README.md", "x");
    makeFile("Long Folder/notes.txt", "x");
    // The first argument is relative and is found because SetUp made `root` the working directory.
    // The switches and the missing file name nothing that exists, so they must pass through
    // unchanged.
    std::string a1 = "README.md", a2 = host("Long Folder"), a3 = "/SCAN", a4 = "/Files:7", a5 = "missing.txt";
    std::string a6 = host("Long Folder/notes.txt");
    char* argv[] = {const_cast<char*>("qmk"), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
    platform::detail::initDos(config, 7, argv);
    // The space keeps "Long Folder" from being a plain 8.3 name, so its alias is expected;
    // "notes.txt" only needs upper case.
    const std::string folder = platform::names::aliasName("Long Folder", 1);
    EXPECT_EQ(tailText(), " D:\\README.MD D:\\" + folder + " /SCAN /Files:7 missing.txt D:\\" + folder + "\\NOTES.TXT");
    const dos::ProgramPrefix& p = dos::programPrefix();
    EXPECT_EQ(p.tail[p.tailLength], '\r');
}

// The program's folder and the folder of a file named at start are reached through drives of
// their own when the drive map leaves them out; those drives are no disks and hold no working
// folder, and a pseudo file system stays out of reach.
TEST_F(ProcessTest, FoldersOutsideTheDriveMapGetDrivesOfTheirOwn) {
    makeFolder("map");
    makeFile("outside/Report File.txt", "report");
    // Only "map" is on a drive, which leaves both the program's folder and "outside" without one.
    config.drives = {{'D', host("map"), platform::DriveKind::fixed}};
    std::string file = host("outside/Report File.txt"), proc = "/proc/cpuinfo", folderArg = "outside";
    char* argv[] = {const_cast<char*>("qmklist"), file.data(), proc.data(), folderArg.data(), nullptr};
    platform::detail::initDos(config, 4, argv);

    EXPECT_EQ(dos::programDirectory(), "Z:\\");
    const std::string report = "Y:\\" + platform::names::aliasName("Report File.txt", 1);
    // The file's folder got Y:, and the folder argument "outside" shares that drive instead of
    // taking another. The /proc path stays as it was given.
    EXPECT_EQ(tailText(), " " + report + " /proc/cpuinfo Y:\\");
    uint16_t h = 0;
    ASSERT_EQ(dos::openFile(report.c_str(), 0, h), dos::errNone);
    char text[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(dos::readFile(h, text, sizeof text, got), dos::errNone);
    EXPECT_EQ(std::string(text, got), "report");
    dos::closeFile(h);
    // The way back gives the real host name with its space and lower case, not the alias.
    EXPECT_EQ(dos::hostPath(report.c_str()), file);

    // Drive 4 is the mapped D:, 25 and 26 are the added Y: and Z:, and 24 is X:, which was never
    // assigned, so both calls refuse it.
    const struct {
        uint8_t drive;  // 1 = A
        uint16_t removable, remote;
    } cases[] = {{4, dos::errNone, dos::errNone}, {25, dos::errInvalidDrive, dos::errNone},
                 {26, dos::errInvalidDrive, dos::errNone}, {24, dos::errInvalidDrive, dos::errInvalidDrive}};
    for (const auto& c : cases) {
        uint16_t answer = 0, attributes = 0;
        EXPECT_EQ(dos::ioctlRemovable(c.drive, answer), c.removable) << int(c.drive);
        EXPECT_EQ(dos::ioctlRemote(c.drive, attributes), c.remote) << int(c.drive);
        if (c.remote == dos::errNone) {
            EXPECT_EQ(attributes, c.drive == 4 ? 0 : dos::substitutedDrive) << int(c.drive);
        }
    }
    // The folder is reachable as Y:\, yet this conversion still finds no DOS path for it.
    EXPECT_EQ(platform::dosstate::dosPathOfHost(host("outside"), false), "");  // no working folder
}

TEST_F(ProcessTest, TailIsCutAt126CharactersAndTheLineKeptWhole) {
    // With the space in front the line has 201 characters; the tail keeps the space and 125 of the
    // letters, and the carriage return follows at index 126.
    std::string word(200, 'w');
    char* argv[] = {const_cast<char*>("qmk"), word.data(), nullptr};
    platform::detail::initDos(config, 2, argv);
    const dos::ProgramPrefix& p = dos::programPrefix();
    EXPECT_EQ(p.tailLength, 126);
    EXPECT_EQ(p.tail[126], '\r');
    // The program's own switches are read from the whole line.
    EXPECT_EQ(dos::commandLine(), " " + word);
    platform::detail::initDosForTest(config, " /SCAN /QUIET");
    EXPECT_EQ(tailText(), " /SCAN /QUIET");
    // " /SCAN /QUIET" has 13 characters, so the carriage return sits at index 13.
    EXPECT_EQ(dos::programPrefix().tail[13], '\r');
}

TEST_F(ProcessTest, EnvironmentHasPathInDosForm) {
    makeFolder("bin");
    makeFolder("Tools Dir");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Of the five entries only "bin" and "Tools Dir" can be kept, in this order: /usr/bin is on no
    // drive, one entry is empty, and "gone" does not exist.
    const std::string path = host("bin") + ":/usr/bin:" + host("Tools Dir") + "::" + host("gone");
    setenv("PATH", path.c_str(), 1);
    setenv("QM_TEST_VALUE", "a=b", 1);
    config.drives = {{'D', root, platform::DriveKind::fixed}};  // /usr/bin lies on no drive
    start();
    // Putting the host's PATH back before the checks is possible because the DOS environment was
    // already built by `start`.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(dos::environmentValue("PATH"), "D:\\BIN;D:\\" + platform::names::aliasName("Tools Dir", 1));
    // The value itself contains "=", so only the first one may separate it from the name.
    EXPECT_EQ(dos::environmentValue("QM_TEST_VALUE"), "a=b");
    EXPECT_EQ(dos::environmentValue("qm_test_value"), "a=b");
    EXPECT_EQ(dos::environmentValue("QM_NOT_SET"), "");
    unsetenv("QM_TEST_VALUE");
}

TEST_F(ProcessTest, HostAndDosPathsConvertBothWays) {
    makeFile("Sub Dir/data.json", "{}");
    start();
    // "Sub Dir" has a space and "data.json" a four-letter extension, so both appear under aliases.
    const std::string sub = platform::names::aliasName("Sub Dir", 1);
    const std::string json = platform::names::aliasName("data.json", 1);
    const struct {
        std::string host, dos;
    } cases[] = {
        {host("Sub Dir/data.json"), "D:\\" + sub + "\\" + json},
        {host("Sub Dir"), "D:\\" + sub},
        {root, "D:\\"},
        {"Sub Dir/./data.json", "D:\\" + sub + "\\" + json},  // relative to the working directory
        {"/usr/bin", "C:\\USR\\BIN"},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::dosPathOf(c.host), c.dos) << c.host;
    EXPECT_EQ(dos::hostPath(("d:\\" + sub + "\\" + json).c_str()), host("Sub Dir/data.json"));
    // The last component need not exist, so a path for a new file can be made; a missing folder
    // before it gives an empty result, as the next check shows.
    EXPECT_EQ(dos::hostPath(("D:\\" + sub + "\\NEW.RPT").c_str()), host("Sub Dir/NEW.RPT"));
    EXPECT_EQ(dos::hostPath("D:\\NOWHERE\\X"), "");
    EXPECT_EQ(dos::hostPath("Q:\\X"), "");
    // In this direction the host path must exist.
    EXPECT_EQ(dos::dosPathOf(host("missing")), "");
    config.drives = {{'D', root, platform::DriveKind::fixed}};
    // The changed drive map takes effect only through a new start.
    start();
    EXPECT_EQ(dos::dosPathOf("/usr/bin"), "");  // on no mapped drive
}

TEST_F(ProcessTest, ExecuteRunsTheProgramWithHostPathsAndKeepsItsExitCode) {
    makeFile("README.TXT", "x");
    // The script writes each argument followed by "|" into a file beside itself, so the borders
    // between arguments can be checked, and ends with a code other than 0.
    makeFile("CHILD.SH", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/ARGS.OUT\"\nexit 7\n");
    chmod(host("CHILD.SH").c_str(), 0755);
    platform::startHeadless(config);
    const char text[] = " D:\\README.TXT /X d:\\new.rpt Plain";
    uint8_t tail[128] = {};
    // The tail is a count byte, the text and a carriage return: here 34 characters, so tail[0] is
    // 34 and the return goes to index 35.
    tail[0] = static_cast<uint8_t>(std::strlen(text));
    std::memcpy(tail + 1, text, tail[0]);
    tail[1 + tail[0]] = '\r';
    ASSERT_EQ(dos::execute("D:\\CHILD.SH", tail), dos::errNone);
    EXPECT_EQ(dos::childExitCode(), 7);
    // Both drive paths arrive as host paths, the one to the missing file with its name in upper
    // case, while "/X" and "Plain" are unchanged.
    EXPECT_EQ(read("ARGS.OUT"), host("README.TXT") + "|/X|" + host("NEW.RPT") + "|Plain|");

    EXPECT_EQ(dos::execute("D:\\NOSUCH.COM", tail), dos::errFileNotFound);
    EXPECT_EQ(dos::execute("D:\\README.TXT", tail), dos::errAccessDenied);  // not executable
    makeFolder("DIR");
    // Folders usually carry execute permission, so this case is not covered by the check on the
    // plain file above.
    EXPECT_EQ(dos::execute("D:\\DIR", tail), dos::errAccessDenied);
}

// Asked to end while a child runs, the program passes the request on and waits for the child's
// end before it ends itself: the child, which asks for it, is told and finishes first.
TEST_F(ProcessTest, EndRequestedWhileAChildRunsReachesTheChildFirst) {
    // The fast style forks without running the test again from its start, so the forked process
    // keeps the folder that SetUp made here.
    GTEST_FLAG_SET(death_test_style, "fast");  // the child program writes into this test's folder
    // The trap is set before the script signals its parent, so the request cannot come back too
    // early. The shell runs a trap only between commands, hence many short sleeps; after about 5
    // seconds without a signal it writes "not told".
    makeFile("CHILD.SH",
             "#!/bin/sh\nout=\"$(dirname \"$0\")/TOLD.OUT\"\n"
             "trap 'echo told > \"$out\"; exit 0' TERM\n"
             "kill -TERM $PPID\nfor i in $(seq 100); do sleep 0.05; done\necho not told > \"$out\"\n");
    chmod(host("CHILD.SH").c_str(), 0755);
    const uint8_t tail[] = {0, '\r'};
    // The exit with 0 is reached only if `execute` returns without ending the program, and then
    // the expected death by SIGTERM fails.
    EXPECT_EXIT(
        {
            platform::startHeadless(config);
            dos::execute("D:\\CHILD.SH", tail);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // The expected signal only shows how the parent ended; this file shows that the child's trap
    // ran.
    EXPECT_EQ(read("TOLD.OUT"), "told\n");
}

TEST_F(ProcessTest, DateAndTimeFollowTheFixedClock) {
    start();
    platform::headless::setDateTime(2020, 12, 20, 14, 24, 3);
    uint16_t year = 0;
    // The weekday starts at 9, which no day has, so the expected 0 must come from the call.
    uint8_t month = 0, day = 0, weekday = 9, hour = 0, minute = 0, second = 0, hundredths = 0;
    dos::getDate(year, month, day, weekday);
    dos::getTime(hour, minute, second, hundredths);
    EXPECT_EQ(year, 2020);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 20);
    EXPECT_EQ(weekday, 0);  // a Sunday
    EXPECT_EQ(hour, 14);
    EXPECT_EQ(minute, 24);
    EXPECT_EQ(second, 3);
    // All zeros end the fixed time; the year must then no longer be 2020.
    platform::headless::setDateTime(0, 0, 0, 0, 0);
    dos::getDate(year, month, day, weekday);
    EXPECT_GE(year, 2024);
    // The low byte of the version holds the major number.
    EXPECT_EQ(dos::version() & 0xFF, 5);
}

}  // namespace
