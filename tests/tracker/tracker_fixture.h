// Shared set-up of the tracker tests: a headless machine whose D: is a fresh host folder, the
// date fixed at 4 May 1993 10:30, QMK's data in its start state and report options at their
// built-in values.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/pc/critical_error.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/terminal/headless.h"
#include "platform/machine.h"
#include "qmk_data/qmk_data.h"
#include "qmk/startup.h"
#include "qmk/unattended.h"
#include "runtime/fatal.h"
#include "tracker/scan_tables.h"
#include "tracker/scanner.h"
#include "tracker/tracker_files.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

// DOS packed date and time.
constexpr uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dosTime(int hour, int minute, int second = 0) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// One file of a state of the disks, for building finished tables without a scan.
struct Entry {
    std::string dir;   // "D:\\DOS\\"
    std::string name;  // "FORMAT.COM"; empty for a folder that holds no file
    uint32_t size = 0;
    uint8_t attributes = 0x20;
    uint16_t time = dosTime(10, 30);
    uint16_t date = dosDate(1993, 5, 4);
};

// The reference tracker file that openReference opens; every test ends with it closed.
inline TrackerFile referenceFile;

class TrackerTest : public ::testing::Test {
protected:
    TempFolder folder{"tracker"};
    fs::path root;  // the host folder of D:

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        root = folder.path();
        restartMachine();
        initStartupData();
        qmk.tracker = TrackerData{};
        unattendedRun = noScanDone = deleteFailed = false;
        setLockWait(defaultLockWaitSeconds);
        ConfigSwitches& s = qmk.shell.switches;
        s = ConfigSwitches{true, true, true, true, true, 59};
        setConfigText(qmk.shell.config.includeDrives, "");
        setConfigText(qmk.shell.config.excludeDrives, "");
        setFatalHandler([](FatalCondition c) { FAIL() << "fatal condition " << static_cast<int>(c); });
    }

    void TearDown() override {
        TrackerData& t = qmk.tracker;
        for (RecordList* list : {&t.directoryTable, &t.fileTable, &t.trackerDirectories, &t.trackerList})
            if (list->firstBlock != 0) listFree(*list);
        closeTrackerFile(referenceFile);
        setFatalHandler(nullptr);
        platform::faults::clearAll();
    }

    // A fresh machine (nothing cached of the host folders, which tests change behind its back).
    void restartMachine() {
        platform::MachineConfig config;
        config.drives.push_back({'D', root.string(), platform::DriveKind::fixed});
        configure(config);
        platform::startHeadless(config);
        platform::faults::clearAll();
        platform::headless::setDateTime(1993, 5, 4, 10, 30);
        dos::setMemoryLimit(0);
    }

    // Lets a test add drives or printers before the machine starts.
    virtual void configure(platform::MachineConfig&) {}

    template <size_t N>
    static void setConfigText(char (&field)[N], const std::string& text) {
        std::memset(field, ' ', N);
        std::memcpy(field, text.data(), std::min(text.size(), N - 1));
        field[std::min(text.size(), N - 1)] = 0;
    }
    template <class F>
    static void setField(F& field, const std::string& text) {
        std::memset(field.text, ' ', sizeof field.text);
        std::memcpy(field.text, text.data(), std::min(text.size(), sizeof field.text));
    }

    // A host file of `size` bytes, last written at the given UTC time.
    void makeFile(const std::string& relative, size_t size, time_t when = 736511400 /* 1993-05-04 10:30 */) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, size);  // sparse: large sizes cost nothing
        setTime(relative, when);
    }
    void setTime(const std::string& relative, time_t when) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, (root / relative).c_str(), times, 0);
    }
    void makeDir(const std::string& relative) { fs::create_directories(root / relative); }

    std::vector<uint8_t> hostBytes(const std::string& relative) const {
        std::ifstream in(root / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void writeBytes(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        fs::create_directories((root / relative).parent_path());
        std::ofstream out(root / relative, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string alertText() {
        const auto& a = qmk.shell.alertText;
        std::string text(a.text, sizeof a.text);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // directoryTable and fileTable as finishTables leaves them, holding these files (and an
    // empty root, so that a state without files still has a directory).
    static void buildTables(const std::vector<Entry>& entries) {
        TrackerData& t = qmk.tracker;
        listCreate(t.directoryTable);
        listCreate(t.fileTable);
        std::vector<std::string> dirs{"D:\\"};
        for (const Entry& e : entries)
            if (std::find(dirs.begin(), dirs.end(), e.dir) == dirs.end()) dirs.push_back(e.dir);
        std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
            return (a + std::string(60 - a.size(), ' ')) < (b + std::string(60 - b.size(), ' '));
        });
        for (size_t i = 0; i < dirs.size(); ++i) {
            DirectoryRecord d;
            std::memset(&d, ' ', sizeof d);
            std::memcpy(d.dirPath, dirs[i].data(), dirs[i].size());
            putWord(d.scanNumber, static_cast<uint16_t>(i + 2));
            putLong(d.dirBytes, 0);
            listAppendRecord(t.directoryTable, &d);
        }
        for (const Entry& e : entries) {
            if (e.name.empty()) continue;
            FileRecord f;
            std::memset(&f, ' ', sizeof f);
            std::memcpy(f.fileName, e.name.data(), std::min<size_t>(e.name.size(), 12));
            const auto at = std::find(dirs.begin(), dirs.end(), e.dir) - dirs.begin();
            putWord(f.dirNumber, static_cast<uint16_t>(at + 1));
            f.fileAttributes = e.attributes;
            putWord(f.fileTime, e.time);
            putWord(f.fileDate, e.date);
            putLong(f.fileSize, e.size);
            listAppendRecord(t.fileTable, &f);
        }
        listSort(t.fileTable);
        listGoTo(t.directoryTable, 0);
    }
    // Saves these files as the reference tracker file D:\REF.QMK and opens it for a comparison.
    static void openReference(const std::vector<Entry>& entries) {
        TrackerData& t = qmk.tracker;
        buildTables(entries);
        std::strcpy(qmk.shell.workPath, "D:\\REF.QMK");
        ASSERT_TRUE(writeTrackerFile());
        listFree(t.directoryTable);
        listFree(t.fileTable);
        listCreate(t.trackerDirectories);
        ASSERT_TRUE(readTrackerDirectories(referenceFile, t.trackerDirectories, "D:\\REF.QMK"));
    }

    // The records of a list, each as a byte string.
    static std::vector<std::string> records(RecordList& list) {
        std::vector<std::string> out;
        listGoTo(list, 0);
        while (uint8_t* r = listNext(list)) out.emplace_back(reinterpret_cast<char*>(r), list.recordSize);
        listGoTo(list, 0);
        return out;
    }
};

// D: holds the files that are scanned; E: (removable, so never scanned) the tracker folder
// E:\TRK\PC1\ and the report folder E:\RPT\, both named in the configuration.
class FoldersOnETest : public TrackerTest {
protected:
    fs::path eRoot;

    void configure(platform::MachineConfig& config) override {
        eRoot = root.string() + "-e";
        fs::create_directories(eRoot / "TRK" / "PC1");
        fs::create_directories(eRoot / "RPT");
        config.drives.push_back({'E', eRoot.string(), platform::DriveKind::removable});
    }
    std::string eText(const std::string& relative) const { return readHostFile(eRoot / relative); }
    void SetUp() override {
        TrackerTest::SetUp();
        ConfigRecord& c = qmk.shell.config;
        setConfigText(c.scanDirectory, "E:\\TRK\\");
        setConfigText(c.pcName, "PC1");
        setConfigText(c.reportPath, "E:\\RPT\\");
    }
    void TearDown() override {
        platform::headless::clearKeys();
        TrackerTest::TearDown();
        fs::remove_all(eRoot);
    }
};
