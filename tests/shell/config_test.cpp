// QMK.CFG: loading good and bad files, the configure dialog's checks in their order, the saved
// bytes and a failed save.
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <random>
#include <set>

#include "forms/engine/runner.h"
#include "platform/pc/critical_error.h"
#include "qmk_data/alerts.h"
#include "qmk_forms.h"
#include "shell/config.h"
#include "shell_fixture.h"

namespace {

using platform::headless::pendingKeys;
using platform::headless::pushKeys;
using platform::headless::pushText;

class ConfigTest : public ShellTest {
protected:
    const std::string goodImage = configImage(
        {"D:\\DATA\\", "D:\\DATA\\", "OFFICE", "", "AD", "E", "Y", "59", "Y", "Y", "Y", "N"});
    ConfigRecord& record() { return qmk.shell.config; }
    // The names in the working folder: a save leaves no temporary file there.
    std::set<std::string> workFiles() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(host("work"))) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(ConfigTest, RecordLayoutIsTheFileLayout) {
    const std::pair<size_t, size_t> fields[12] = {
        {offsetof(ConfigRecord, scanDirectory), 0},    {offsetof(ConfigRecord, reportPath), 36},
        {offsetof(ConfigRecord, pcName), 72},          {offsetof(ConfigRecord, listerName), 81},
        {offsetof(ConfigRecord, includeDrives), 94},   {offsetof(ConfigRecord, excludeDrives), 130},
        {offsetof(ConfigRecord, detailModified), 166}, {offsetof(ConfigRecord, linesPerPage), 168},
        {offsetof(ConfigRecord, reportModified), 171}, {offsetof(ConfigRecord, reportNew), 173},
        {offsetof(ConfigRecord, reportMissing), 175},  {offsetof(ConfigRecord, compareAttributes), 177},
    };
    for (const auto& [actual, expected] : fields) EXPECT_EQ(actual, expected);
    start();
    // Built-in values: blank texts, Y switches, 59 lines.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record()), sizeof(ConfigRecord)),
              configImage({"", "", "", "", "", "", "Y", "59", "Y", "Y", "Y", "Y"}));
    EXPECT_TRUE(qmk.shell.switches.detailModifiedOn);
    EXPECT_EQ(qmk.shell.switches.pageLength, 59);
}

TEST_F(ConfigTest, EveryFieldHasADialogItemOfItsOwn) {
    start();
    std::set<uint8_t> items;
    for (const ConfigField& field : configFieldTable) {
        SCOPED_TRACE(field.name);
        const uint8_t item = itemEditing(formConfigureDialog(), editBuffer(qmk.shell.configFields, field));
        EXPECT_NE(item, 0);
        items.insert(item);
    }
    EXPECT_EQ(items.size(), std::size(configFieldTable));
}

TEST_F(ConfigTest, GoodFileLoadsWithoutDialog) {
    makeFile("work/QMK.CFG", goodImage);
    start();
    pushKeys({'z'});
    loadConfiguration();
    EXPECT_EQ(pendingKeys(), 1u);
    EXPECT_FALSE(qmk.shell.configDialogUsed);
    EXPECT_EQ(text(record().scanDirectory, 36), "D:\\DATA\\");
    EXPECT_EQ(text(record().pcName, 9), "OFFICE");
    EXPECT_EQ(text(record().includeDrives, 36), "AD");
    EXPECT_TRUE(qmk.shell.switches.reportNewOn);
    EXPECT_FALSE(qmk.shell.switches.compareAttributesOn);
    EXPECT_EQ(qmk.shell.switches.pageLength, 59);
}

TEST_F(ConfigTest, FileOnPathIsFoundBeforeTheCurrentOne) {
    makeFile("bin/QMK.CFG", configImage({"D:\\BIN", "D:\\DATA", "ONPATH"}));
    makeFile("work/QMK.CFG", goodImage);
    start();
    loadConfiguration();
    EXPECT_EQ(text(record().pcName, 9), "ONPATH");
    EXPECT_EQ(text(record().scanDirectory, 36), "D:\\BIN\\");  // completed by the check
}

TEST_F(ConfigTest, FileFieldValuesGiveTheSwitches) {
    struct Case {
        const char* detail;
        const char* lines;
        bool detailOn;
        uint16_t pageLength;
        bool dialog;  // an unusable page length opens the dialog on its field
    };
    const Case cases[] = {
        {"Y", "7", true, 7, false},   {"y", "07", false, 7, false}, {"N", "99", false, 99, false},
        {"Y", "00", true, 59, true},  {"Y", "", true, 59, true},    {"Y", "X9", true, 59, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.detail) + "/" + c.lines);
        makeFile("work/QMK.CFG", configImage({"D:\\DATA\\", "D:\\DATA\\", "PC", "", "", "", c.detail,
                                              c.lines, "Y", "Y", "Y", "Y"}));
        start();
        loadConfiguration();
        EXPECT_EQ(qmk.shell.switches.detailModifiedOn, c.detailOn);
        EXPECT_EQ(qmk.shell.switches.pageLength, c.pageLength);
        EXPECT_EQ(qmk.shell.configDialogUsed, c.dialog);
    }
}

// What the dialog would refuse is noted as the file held it, with what is used instead.
TEST_F(ConfigTest, OutOfRangeValuesAreNotedAsLoaded) {
    makeFile("work/QMK.CFG", configImage({"D:\\DATA\\", "D:\\DATA\\", "PC", "", "", "", "Q", "00", "y", "", "N", "Y"}));
    start();
    loadConfiguration();
    std::vector<std::string> noted;
    for (const OutOfRangeField& f : configOutOfRange) noted.push_back(std::string(f.field->name) + " " + f.found + " " + f.used);
    EXPECT_EQ(noted, (std::vector<std::string>{"detailModified Q N", "linesPerPage 00 59", "reportModified y N",
                                               "reportNew  N"}));
    EXPECT_EQ(qmk.shell.switches.pageLength, 59);

    makeFile("work/QMK.CFG", goodImage);
    start();
    loadConfiguration();
    EXPECT_TRUE(configOutOfRange.empty());
}

TEST_F(ConfigTest, DamagedFilesFallBackAndOpenTheDialog) {
    std::mt19937 random(179);
    std::string noise(179, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        const char* name;
        std::string image;
        const char* scanDirectory;  // nullptr: whatever the noise held
    };
    // Wrong size: the config-damaged form and the dialog on the defaults. Blank folders: the
    // config-folder-not-found form and the dialog on what the file held.
    const Case cases[] = {
        {"178 bytes", goodImage.substr(0, 178), "D:\\WORK"},
        {"180 bytes", goodImage + " ", "D:\\WORK"},
        {"empty", "", "D:\\WORK"},
        {"all NUL", std::string(179, '\0'), ""},
        {"random bytes", noise, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFile("work/QMK.CFG", c.image);
        start();
        pushKeys({keys::esc, keys::esc});  // the message, then the dialog
        loadConfiguration();
        EXPECT_EQ(pendingKeys(), 0u);
        if (c.scanDirectory) {
            EXPECT_EQ(text(record().scanDirectory, 36), c.scanDirectory);
        }
        EXPECT_TRUE(qmk.shell.configDialogUsed);
        EXPECT_EQ(read("work/QMK.CFG"), c.image);  // nothing written without a save
        for (const ConfigField& field : configFieldTable) {  // every field ends inside itself
            EXPECT_LT(strnlen(recordField(record(), field), field.width), field.width);
        }
        EXPECT_GE(qmk.shell.switches.pageLength, 1);
        EXPECT_LE(qmk.shell.switches.pageLength, 99);
    }
}

// A FIFO neither blocks the start nor a device feeds it: only a regular file (a link to one is
// fine) is read; anything else is a file that cannot be read.
TEST_F(ConfigTest, OnlyARegularFileIsReadAsTheConfiguration) {
    makeFile("data/REAL.CFG", goodImage);
    const struct {
        const char* what;
        std::function<int(const char*)> plant;
        ConfigLoad loaded;
    } cases[] = {
        {"FIFO", [](const char* path) { return mkfifo(path, 0600); }, ConfigLoad::unreadable},
        {"link to /dev/zero", [](const char* path) { return symlink("/dev/zero", path); }, ConfigLoad::unreadable},
        {"link to a regular file",
         [this](const char* path) { return symlink(host("data/REAL.CFG").c_str(), path); }, ConfigLoad::loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(host("work/QMK.CFG"));
        ASSERT_EQ(c.plant(host("work/QMK.CFG").c_str()), 0);
        start();
        EXPECT_EQ(loadConfiguration(), c.loaded);
        EXPECT_EQ(text(record().pcName, 9), c.loaded == ConfigLoad::loaded ? "OFFICE" : "");
    }
}

TEST_F(ConfigTest, WrongSizeTakesTheDefaults) {
    makeFile("work/QMK.CFG", goodImage.substr(0, 178));
    makeFile("work/QMKLIST.COM");
    start();
    loadConfiguration();  // no keys: the config-damaged form and the dialog are left with Esc
    EXPECT_EQ(text(record().scanDirectory, 36), "D:\\WORK");
    EXPECT_EQ(text(record().reportPath, 36), "D:\\WORK");
    EXPECT_EQ(text(record().listerName, 13), "QMKLIST.COM");
    EXPECT_EQ(text(record().pcName, 9), "");
}

TEST_F(ConfigTest, ListerSearchOrder) {
    struct Case {
        std::vector<std::string> files;
        const char* lister;
    };
    const Case cases[] = {
        {{}, ""},
        {{"work/QMKLIST.COM"}, "QMKLIST.COM"},
        {{"bin/QMKLIST.COM", "work/LIST.COM"}, "LIST.COM"},
        {{"bin/LIST.COM"}, "LIST.COM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lister);
        for (const std::string& file : c.files) makeFile(file);
        start();
        setConfigDefaults();
        EXPECT_EQ(text(record().listerName, 13), c.lister);
        for (const std::string& file : c.files) std::filesystem::remove(host(file));
    }
}

// First start: the dialog with the defaults, accepted as it stands.
TEST_F(ConfigTest, FirstStartSavesTheExactRecord) {
    makeFile("work/QMKLIST.COM");
    start();
    pushKeys({keys::ctrlEnter});
    loadConfiguration();
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(read("work/QMK.CFG"), configImage({"D:\\WORK\\", "D:\\WORK\\", "", "QMKLIST.COM", "",
                                                 "", "Y", "59", "Y", "Y", "Y", "Y"}));
    EXPECT_EQ(workFiles(), (std::set<std::string>{"QMK.CFG", "QMKLIST.COM"}));
    EXPECT_EQ(qmk.shell.menuNoticePending, 1);
    EXPECT_EQ(std::string(qmk.shell.menuNoticeText.text, 35), " Configuration File Has Been Saved.");
}

TEST_F(ConfigTest, DialogInputIsUpcasedAndEndsAtABlank) {
    makeFile("work/QMK.CFG", goodImage);
    start();
    loadConfiguration();
    // Item 3 (PC name), then item 5 (include drives): lower case, a blank inside.
    pushKeys({keys::tab, keys::tab});
    pushText("lab 2");
    pushKeys({keys::tab, keys::tab});
    pushText("c d");
    pushKeys({keys::ctrlEnter});
    EXPECT_TRUE(configureDialog());
    EXPECT_EQ(text(record().pcName, 9), "LAB");
    EXPECT_EQ(text(record().includeDrives, 36), "C");
    EXPECT_EQ(read("work/QMK.CFG").substr(72, 9), storedField("LAB", 9));
}

TEST_F(ConfigTest, EscLeavesRecordAndFileAlone) {
    makeFile("work/QMK.CFG", goodImage);
    start();
    loadConfiguration();
    pushText("zzz");
    pushKeys({keys::esc});
    EXPECT_TRUE(configureDialog());
    EXPECT_EQ(text(record().scanDirectory, 36), "D:\\DATA\\");
    EXPECT_EQ(read("work/QMK.CFG"), goodImage);
    EXPECT_EQ(qmk.shell.menuNoticePending, 0);
}

// Each failed check shows its message and reopens the dialog on the failing item: clearing that
// item with Del makes the next accept pass, which only works when the cursor is there.
TEST_F(ConfigTest, FailedCheckPutsTheCursorOnItsItem) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        size_t field;     // index of the failing field
        int dels;
        std::string typed;  // typed after clearing
        std::string stored;
    };
    const Case cases[] = {
        {"lister", {"D:\\DATA", "D:\\DATA", "PC", "NOPE.COM"}, 3, 12, "", ""},
        {"scan directory", {"D:\\NOPE", "D:\\DATA"}, 0, 35, "d:\\data", "D:\\DATA\\"},
        {"report path", {"D:\\DATA", "D:\\NOPE\\"}, 1, 35, "D:\\DATA", "D:\\DATA\\"},
        {"include drives", {"D:\\DATA", "D:\\DATA", "", "", "C1"}, 4, 35, "", ""},
        {"exclude drives", {"D:\\DATA", "D:\\DATA", "", "", "C", "D:"}, 5, 35, "", ""},
        {"PC name ..", {"D:\\DATA", "D:\\DATA", ".."}, 2, 8, "pc1", "PC1"},
        {"PC name with a separator", {"D:\\DATA", "D:\\DATA", "A\\B"}, 2, 8, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fields = c.fields;
        fields.resize(12);
        fields[6] = fields[8] = fields[9] = fields[10] = fields[11] = "Y";
        fields[7] = "59";
        makeFile("work/QMK.CFG", configImage(fields));
        start();
        // Loading checks only the directories: answer their message and accept unchanged.
        if (c.field <= 1) pushKeys({keys::enter, keys::esc});
        loadConfiguration();
        pushKeys({keys::ctrlEnter, keys::enter});
        pushKeys(std::vector<uint16_t>(static_cast<size_t>(c.dels), keys::del));
        pushText(c.typed);
        pushKeys({keys::ctrlEnter});
        EXPECT_TRUE(configureDialog());
        EXPECT_EQ(pendingKeys(), 0u);
        const ConfigField& field = configFieldTable[c.field];
        EXPECT_EQ(text(recordField(record(), field), field.width), c.stored);
        EXPECT_EQ(read("work/QMK.CFG").size(), 179u);
        EXPECT_EQ(qmk.shell.menuNoticePending, 1);
    }
}

TEST_F(ConfigTest, MissingDirectoryAtLoadAsksOnThatItem) {
    makeFile("work/QMK.CFG", configImage({"D:\\DATA\\", "D:\\GONE\\", "PC", "", "", "", "Y", "59",
                                          "Y", "Y", "Y", "Y"}));
    start();
    pushKeys({keys::enter});  // the config-folder-not-found form
    pushKeys(std::vector<uint16_t>(35, keys::del));
    pushText("D:\\WORK");
    pushKeys({keys::ctrlEnter});
    loadConfiguration();
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(text(record().reportPath, 36), "D:\\WORK\\");
    EXPECT_EQ(read("work/QMK.CFG").substr(36, 36), storedField("D:\\WORK\\", 36));
}

// The dialog left with Esc while the folder is still missing: the exit question, as at the
// menu. Yes (or Esc) ends the program; N shows the pop-up and the dialog again.
TEST_F(ConfigTest, EscAtAMissingDirectoryAsksWhetherToLeave) {
    makeFile("work/QMK.CFG", configImage({"D:\\DATA\\", "D:\\GONE\\", "PC", "", "", "", "Y", "59",
                                          "Y", "Y", "Y", "Y"}));
    start();
    // the config-folder-not-found form, the dialog, the exit question
    pushKeys({keys::enter, keys::esc, keys::esc});
    EXPECT_EQ(loadConfiguration(), ConfigLoad::left);
    EXPECT_EQ(pendingKeys(), 0u);

    pushKeys({keys::enter, keys::esc, 'n', keys::enter});  // N: the pop-up and the dialog again
    pushKeys(std::vector<uint16_t>(35, keys::del));
    pushText("D:\\WORK");
    pushKeys({keys::ctrlEnter});
    EXPECT_EQ(loadConfiguration(), ConfigLoad::saved);
    EXPECT_EQ(pendingKeys(), 0u);
    EXPECT_EQ(text(record().reportPath, 36), "D:\\WORK\\");
}

TEST_F(ConfigTest, FailedSaveKeepsTheOldFile) {
    struct Case {
        const char* name;
        void (*fault)();
    };
    const Case cases[] = {
        {"folder refuses new files", [] { platform::faults::setReadOnlyFolder("D:\\WORK", true); }},
        {"disk full after 100 bytes", [] { platform::faults::limitWrites("D:\\WORK", 100); }},
        {"write fault", [] { platform::faults::limitWrites("D:\\WORK", 0, true); }},
        {"short write", [] { platform::faults::failWrite("D:\\WORK", 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFile("work/QMK.CFG", goodImage);
        start();
        loadConfiguration();
        c.fault();
        pushKeys({keys::tab, keys::tab});
        pushText("NEWNAME");
        pushKeys({keys::ctrlEnter});
        EXPECT_FALSE(configureDialog());
        platform::faults::clearAll();
        EXPECT_EQ(read("work/QMK.CFG"), goodImage);
        EXPECT_EQ(workFiles(), std::set<std::string>{"QMK.CFG"});
        EXPECT_EQ(qmk.shell.alertPending, 1);
        EXPECT_EQ(std::string(qmk.shell.alertText.text, 50),
                  " Error! A Write Error Occurred Saving Config File.");
        EXPECT_EQ(qmk.shell.menuNoticePending, 0);
        EXPECT_EQ(text(record().pcName, 9), "NEWNAME");  // kept in memory for the next try
    }
}

// A temporary file left by someone else, even a read-only one, neither blocks the save nor
// is touched by it.
TEST_F(ConfigTest, AStaleTemporaryFileDoesNotBlockTheSave) {
    makeFile("work/QMK.CFG", goodImage);
    makeFile("work/QMKCFG.TMP", "stale");
    std::filesystem::permissions(host("work/QMKCFG.TMP"), std::filesystem::perms::owner_read);
    start();
    loadConfiguration();
    pushKeys({keys::tab, keys::tab});
    pushText("NEWNAME");
    pushKeys({keys::ctrlEnter});
    EXPECT_TRUE(configureDialog());
    EXPECT_EQ(read("work/QMK.CFG").substr(72, 9), storedField("NEWNAME", 9));
    EXPECT_EQ(read("work/QMKCFG.TMP"), "stale");
    EXPECT_EQ(workFiles(), (std::set<std::string>{"QMK.CFG", "QMKCFG.TMP"}));
}

// What the dialog saves as the page length the next start takes without asking, and what the
// dialog refuses the start refuses too.
TEST_F(ConfigTest, DialogAndLoadAgreeOnThePageLength) {
    for (const std::string typed : {"1A", "A1", "5", "07", "0", "99"}) {
        SCOPED_TRACE(typed);
        // Loading a file that holds the text: no keys, so a dialog it opens is left with Esc.
        makeFile("work/QMK.CFG", configImage({"D:\\DATA\\", "D:\\DATA\\", "", "", "", "", "Y", typed, "Y",
                                              "Y", "Y", "Y"}));
        start();
        loadConfiguration();
        const bool loadTakes = !qmk.shell.configDialogUsed;

        // Typing it into the dialog: a refusal's pop-up takes the next key, then Esc leaves.
        makeFile("work/QMK.CFG", goodImage);
        start();
        loadConfiguration();
        pushKeys({keys::del, keys::del});
        pushText(typed);
        pushKeys({keys::ctrlEnter, keys::esc, keys::esc});
        configureDialog(8);
        platform::headless::clearKeys();
        const bool dialogSaves = read("work/QMK.CFG") != goodImage;
        EXPECT_EQ(dialogSaves, loadTakes);
    }
}

}  // namespace
