// Safe saves under injected faults: whichever write of a save fails or comes up short, the
// old file stays byte for byte, no temporary file is left and the save says it failed.
#include <set>
#include "shell/config.h"
#include "tracker_fixture.h"

namespace {

class SaveFaultTest : public TrackerTest {
protected:
    // The regular files of a folder of D:.
    std::set<std::string> filesIn(const std::string& relative) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(root / relative))
            if (e.is_regular_file()) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(SaveFaultTest, EveryWriteOfASaveMayFailAndTheOldFileStays) {
    // 1,300 files take the tracker file's file table over two writes: four writes in all.
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < 1300; ++i) entries.push_back({"D:\\DATA\\", "F" + std::to_string(i) + ".TXT", i});
    buildTables(entries);
    const struct {
        const char* name;
        const char* folder;  // of D:, holding only the saved file
        const char* file;
        const char* dosFolder;
        bool (*save)();
        const char* alert;  // posted by the save itself, if it posts one
        uint32_t writes;
    } saves[] = {
        {"tracker file", "QMK/PC1", "D930504A.QMK", "D:\\QMK\\PC1", writeTrackerFile,
         " Error: Dos Could not Write Output File. Tracker file not saved.", 4},
        {"QMK.CFG", "", "QMK.CFG", "D:\\", saveConfiguration, nullptr, 1},
    };
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    for (const auto& s : saves) {
        const std::string relative = std::string(s.folder) + (*s.folder ? "/" : "") + s.file;
        std::strcpy(qmk.shell.workPath, (std::string(s.dosFolder) + (*s.folder ? "\\" : "") + s.file).c_str());
        for (bool ioError : {false, true}) {
            for (uint32_t k = 1;; ++k) {
                SCOPED_TRACE(std::string(s.name) + (ioError ? ", write fault at write " : ", short write ") +
                             std::to_string(k));
                ASSERT_LT(k, 10u) << "the save never succeeded";
                writeBytes(relative, old);
                platform::faults::clearAll();
                platform::faults::failWrite(s.dosFolder, k, ioError);
                std::memset(qmk.shell.alertText.text, ' ', sizeof qmk.shell.alertText.text);
                const bool saved = s.save();
                EXPECT_EQ(filesIn(s.folder), std::set<std::string>{s.file});
                if (saved) {
                    EXPECT_EQ(k, s.writes + 1);  // every write had its turn
                    EXPECT_NE(hostBytes(relative), old);
                    break;
                }
                EXPECT_EQ(hostBytes(relative), old);
                if (s.alert) {
                    EXPECT_EQ(alertText(), s.alert);
                }
            }
        }
    }
}

// No memory for the transfer buffer once the temporary file is open: the program ends, and the
// temporary file goes with it.
TEST_F(SaveFaultTest, AFatalStopDuringASaveLeavesNoTemporaryFile) {
    buildTables({{"D:\\DATA\\", "A.TXT", 1}});
    writeBytes("QMK/PC1/D930504A.QMK", {'o', 'l', 'd'});
    std::strcpy(qmk.shell.workPath, "D:\\QMK\\PC1\\D930504A.QMK");
    setFatalHandler(nullptr);
    dos::setMemoryLimit(dos::memoryInUse() + 1000);
    EXPECT_EXIT(writeTrackerFile(), testing::ExitedWithCode(0), "fatal error");
    dos::setMemoryLimit(0);
    EXPECT_EQ(filesIn("QMK/PC1"), std::set<std::string>{"D930504A.QMK"});
    EXPECT_EQ(hostBytes("QMK/PC1/D930504A.QMK"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
