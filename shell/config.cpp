// "QMK.CFG": finding, loading, checking, editing in the configure dialog, and saving the
// configuration.
#include "shell/config.h"
#include <cstring>
#include <string>
#include "forms/engine/runner.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_process.h"
#include "platform/pc/keyboard.h"
#include "platform/machine.h"
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "shell/main_menu.h"

// Copied from workPath before the file is opened, so it names the file even when the load ends as
// unreadable or wrongSize.
char configFilePath[81];
std::vector<OutOfRangeField> configOutOfRange;

namespace {

// Set when a dialog of this load saved the file.
bool dialogSaved = false;

constexpr const char* configName = "QMK.CFG";
// Files of every kind; no folders, no label.
constexpr uint16_t fileMask = dos::attrReadOnly | dos::attrHidden | dos::attrSystem | dos::attrArchive;
// The longest path workPath holds beside its NUL. Longer paths are not searched at all, since a
// cut one would name something else.
constexpr size_t pathLimit = 80;

// The dialog item that edits the record field `field` of the configuration.
uint8_t dialogItemOf(const char* field) {
    // The field is recognised by its offset in the record, so the pointer must point into
    // qmk.shell.config itself; a pointer into a copy would match no entry or a wrong one.
    const auto offset = static_cast<size_t>(field - reinterpret_cast<const char*>(&qmk.shell.config));
    for (const ConfigField& entry : configFieldTable)
        if (entry.offset == offset) return itemEditing(formConfigureDialog(), editBuffer(qmk.shell.configFields, entry));
    // 0 makes configureDialog start on its first item.
    return 0;
}

// Searches keep the caller's disk transfer area.
class LocalTransferArea {
public:
    LocalTransferArea() : saved_(dos::diskTransferArea()) { dos::setDiskTransferArea(&data_); }
    ~LocalTransferArea() {
        if (saved_) dos::setDiskTransferArea(saved_);
    }
    // A copy would restore the saved area when it died, while the first object's search might
    // still need its own.
    LocalTransferArea(const LocalTransferArea&) = delete;
    LocalTransferArea& operator=(const LocalTransferArea&) = delete;

private:
    dos::FindData data_{};
    dos::FindData* saved_;
};

bool inCurrentDirectory(const char* name) {
    getCurrentDirectory();
    std::string here = qmk.shell.foundDirectory;
    return searchDirectoryList(name, here.c_str());
}

// PATH, then the current directory, then the program's own folder.
bool findProgram(const char* name) {
    return findOnPath(name) || inCurrentDirectory(name) || findBesideProgram(name);
}

// With no terminal and no scripted key left, a dialog can only ever be left with Esc: asking
// again would never end.
bool inputExhausted() {
    return platform::isHeadless() && !bios::keyAvailable();
}

// Buffers take one character fewer than the record field is wide; copyBuffersToRecord uses the
// same width - 1 on the way back, so the two must change together.
void copyRecordToBuffers() {
    ShellData& shell = qmk.shell;
    for (const ConfigField& field : configFieldTable)
        copyToField(editBuffer(shell.configFields, field), recordField(shell.config, field), field.width - 1);
}

// Upper-cases the user's text in place and stores it up to its first blank.
void copyBuffersToRecord() {
    ShellData& shell = qmk.shell;
    for (const ConfigField& field : configFieldTable) {
        char* buffer = editBuffer(shell.configFields, field);
        const size_t length = field.width - 1u;
        // The buffer itself is changed, so a dialog shown again after a failed check has the
        // upper-cased text. checkDriveLetters relies on this step, as it accepts capitals only.
        for (size_t i = 0; i < length; ++i) buffer[i] = ascii::upper(buffer[i]);
        setConfigField(recordField(shell.config, field), field.width, fieldWord(buffer, length));
    }
}

bool closeDialogWith(bool (*message)(const FormRequest&)) {
    message({});
    runConfigureDialog();
    return true;
}

}  // namespace

// The switches are derived from the record and do not follow it by themselves: call this after the
// record changes.
void applyConfiguration() { qmk.shell.switches = configSwitches(qmk.shell.config); }

bool findOnPath(const char* name) {
    std::string path = dos::environmentValue("PATH");
    if (path.empty()) return false;
    return searchDirectoryList(name, path.c_str());
}

// Tries the folders of a semicolon-separated list in turn; the first hit wins. For "QMK.CFG", the
// list "C:\DOS;D:\" gives "C:\DOS\QMK.CFG", then "D:\QMK.CFG". Each try overwrites workPath and
// foundDirectory, so after a failure they hold the last folder tried, not a find.
bool searchDirectoryList(const char* name, const char* directories) {
    const std::string list = directories;  // may be foundDirectory itself
    LocalTransferArea area;
    size_t start = 0;
    for (;;) {
        size_t stop = list.find(';', start);
        if (stop == std::string::npos) stop = list.size();
        const std::string folder = withBackslash(list.substr(start, stop - start));
        std::string full = folder + name;
        if (full.size() <= pathLimit) {
            copyToBuffer(qmk.shell.workPath, sizeof qmk.shell.workPath, full);
            copyToBuffer(qmk.shell.foundDirectory, sizeof qmk.shell.foundDirectory, folder);
            if (dos::findFirst(qmk.shell.workPath, fileMask) == dos::errNone) return true;
        }
        if (stop >= list.size()) return false;
        start = stop + 1;
    }
}

// DOS returns the directory without drive and leading backslash, so both are put in front here; if
// the call fails, the drive's root is the result. The text ends with a backslash only for a root:
// "C:\WORK", but "C:\".
void getCurrentDirectory() {
    char directory[64] = {};
    uint8_t drive = dos::currentDrive();
    if (dos::currentDirectory(0, directory) != dos::errNone) directory[0] = 0;
    directory[63] = 0;
    std::string text;
    text += static_cast<char>('A' + drive);
    text += ":\\";
    text += directory;
    copyToBuffer(qmk.shell.foundDirectory, sizeof qmk.shell.foundDirectory, text);
}

bool findBesideProgram(const char* name) {
    std::string folder = dos::programDirectory();
    if (folder.empty()) return false;
    return searchDirectoryList(name, folder.c_str());
}

// Points both folders at the PATH folder of QMK.EXE, or else at the current directory, and picks a
// lister. Other fields keep their values, and so does listerName when no search succeeds.
void setConfigDefaults() {
    ShellData& shell = qmk.shell;
    if (!findOnPath("QMK.EXE")) getCurrentDirectory();
    // Taken before the lister searches below, which overwrite foundDirectory.
    std::string folder = shell.foundDirectory;
    setConfigField(shell.config.scanDirectory, folder);
    setConfigField(shell.config.reportPath, folder);

    struct Search {
        const char* name;
        bool (*find)(const char*);
    };
    // The first hit ends the search, so LIST.COM is preferred to QMKLIST.COM wherever either lies.
    // Just the name is stored; findLister looks for its folder again.
    const Search order[] = {
        {"LIST.COM", findOnPath},       {"LIST.COM", inCurrentDirectory},
        {"QMKLIST.COM", findOnPath},    {"QMKLIST.COM", inCurrentDirectory},
        {"QMKLIST.COM", findBesideProgram},
    };
    for (const Search& search : order) {
        if (search.find(search.name)) {
            setConfigField(shell.config.listerName, search.name);
            return;
        }
    }
}

bool findLister() {
    // A blank name passes without a search, so workPath holds a lister's path only when a name is
    // configured and found.
    std::string name = configFieldText(qmk.shell.config.listerName);
    if (name.empty()) return true;
    return findProgram(name.c_str());
}

// Checks the scan directory, then the report path, and stops at the first that cannot be searched.
// A folder that passes is written back to the record with its final backslash, so this check also
// changes the configuration.
bool checkConfigDirectories(uint8_t& failingItem) {
    ShellData& shell = qmk.shell;
    for (auto* field : {&shell.config.scanDirectory, &shell.config.reportPath}) {
        std::string folder = fieldWord(*field, sizeof *field);
        // Must be read before withBackslash turns the empty text into "\".
        const bool blank = folder.empty();  // would name the root of the current drive
        folder = withBackslash(folder);
        const std::string pattern = folder + "*.*";
        // Stays in force when the search is skipped, so a blank or overlong folder fails like a
        // missing one. With "*.*" added, a folder may have 77 characters including its final
        // backslash.
        uint16_t error = dos::errPathNotFound;
        if (!blank && pattern.size() <= pathLimit) {
            LocalTransferArea area;
            copyToBuffer(shell.workPath, sizeof shell.workPath, pattern);
            error = dos::findFirst(shell.workPath, fileMask);
        }
        // No more files means that the folder exists but holds no matching file, for example only
        // subfolders, so it passes.
        if (error != dos::errNone && error != dos::errNoMoreFiles) {
            failingItem = dialogItemOf(*field);
            return false;
        }
        // A directory as long as the field's text has no room for its final "\"; users of the
        // field add one when it is missing.
        if (folder.size() < sizeof *field) setConfigField(*field, folder);
    }
    return true;
}

// Just the exact names "." and ".." are refused; a dot inside a name, as in "PC.1", is fine.
bool pcNameUsable(const std::string& pcName) {
    return pcName != "." && pcName != ".." && pcName.find_first_of("\\/:") == std::string::npos;
}

bool checkDriveLetters(uint8_t& failingItem) {
    ConfigRecord& config = qmk.shell.config;
    for (const auto* list : {&config.includeDrives, &config.excludeDrives}) {
        // A list ends at its first NUL or, when full, at the end of the field; the bound is tested
        // first so that nothing behind the field is read.
        for (size_t k = 0; k < sizeof *list && (*list)[k]; ++k) {
            const char c = (*list)[k];
            if (c != ' ' && (c < 'A' || c > 'Z')) {
                failingItem = dialogItemOf(*list);
                return false;
            }
        }
    }
    return true;
}

// Chooses the folder afresh: that of a QMK.CFG on PATH, else that of QMK.EXE on PATH, else the
// current directory. The searches overwrite workPath and foundDirectory.
bool saveConfiguration() {
    ShellData& shell = qmk.shell;
    if (!findOnPath(configName) && !findOnPath("QMK.EXE")) getCurrentDirectory();
    std::string folder = shell.foundDirectory;
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    const std::string target = folder + configName;

    uint16_t handle = 0;
    if (!replacementCreate(target.c_str(), handle)) return false;
    uint32_t written = 0;
    // DOS reports a full disk as a successful write of fewer bytes, so the count is compared as
    // well as the error code.
    const bool complete = dos::writeFile(handle, &shell.config, configFileSize, written) == dos::errNone &&
                          written == configFileSize;
    // Called after a failed write too, so the handle is not left open; `complete` tells it whether
    // the new file may replace the old one.
    if (!replacementClose(handle, complete)) return false;
    dialogSaved = true;
    return true;
}

// Runs the dialog until it is left with Esc, or until the entries pass the checks and are saved or
// fail to save. False means a failed save; Esc also gives true, so loadConfiguration reads
// dialogSaved to learn whether a file was written.
bool configureDialog(uint8_t startItem) {
    qmk.shell.configDialogUsed = true;
    // Done once, before the loop: after a failed check the dialog comes back with the user's
    // entries, not the old values.
    copyRecordToBuffers();
    for (;;) {
        if (runConfigureDialog({.startItem = startItem})) break;  // Esc: the record stays as it was
        // Must come before the checks, which read the record and not the edit buffers.
        copyBuffersToRecord();
        uint8_t failing = 0;
        if (!findLister()) {
            closeDialogWith(runConfigListerNotFound);
            startItem = dialogItemOf(qmk.shell.config.listerName);
            continue;
        }
        if (!checkConfigDirectories(failing)) {
            closeDialogWith(runConfigFolderNotFound);
            startItem = failing;
            continue;
        }
        if (!checkDriveLetters(failing)) {
            closeDialogWith(runConfigBadDriveList);
            startItem = failing;
            continue;
        }
        if (!pcNameUsable(configFieldText(qmk.shell.config.pcName, sizeof qmk.shell.config.pcName))) {
            closeDialogWith(runConfigBadPcName);
            startItem = dialogItemOf(qmk.shell.config.pcName);
            continue;
        }
        if (!saveConfiguration()) {
            runConfigureDialog();
            postAlert(" Error! A Write Error Occurred Saving Config File.");
            return false;
        }
        postMenuNotice(" Configuration File Has Been Saved.");
        break;
    }
    runConfigureDialog();
    applyConfiguration();
    return true;
}

// Looks for the file on PATH, then in the current directory. Without one, or with one of the wrong
// size, it sets defaults and opens the dialog; otherwise it takes the fields over and has missing
// folders and an unusable page length mended before the switches are set.
ConfigLoad loadConfiguration() {
    ShellData& shell = qmk.shell;
    dialogSaved = false;
    configFilePath[0] = 0;
    configOutOfRange.clear();
    bool found = findOnPath(configName);
    if (!found) found = inCurrentDirectory(configName);
    if (!found) {
        setConfigDefaults();
        configureDialog();
        return dialogSaved ? ConfigLoad::saved : ConfigLoad::notFound;
    }
    // Saved at once, because any later search, even a folder check, overwrites workPath.
    std::memcpy(configFilePath, shell.workPath, sizeof configFilePath);
    TextFile file;
    // A FIFO or device of that name must neither block the start nor feed it endless bytes.
    if (!file.textFileOpenRegular(shell.workPath)) {
        postAlert(" Error! A Read Error Occurred in Configuration File.");
        applyConfiguration();
        return ConfigLoad::unreadable;
    }
    // From here on, each way out must free this block.
    file.textBufferSegment = memAlloc(4000);
    bool read = file.textFileRead(57344);
    file.textFileClose();
    if (!read) {
        memFree(file.textBufferSegment);
        applyConfiguration();
        return ConfigLoad::unreadable;
    }
    // Fields are read at fixed offsets, so a shorter file would be read past its end.
    if (file.textBytesRead != configFileSize) {
        memFree(file.textBufferSegment);
        runConfigDamaged();
        setConfigDefaults();
        configureDialog();
        // configureDialog returns before applying when saving fails; this call covers that case.
        applyConfiguration();
        return dialogSaved ? ConfigLoad::saved : ConfigLoad::wrongSize;
    }
    const char* image = reinterpret_cast<const char*>(dos::farPointer(file.textBufferSegment));
    for (const ConfigField& field : configFieldTable)
        setConfigField(recordField(shell.config, field), field.width,
                       configFieldText(image + field.offset, field.width));
    memFree(file.textBufferSegment);
    // Collected before the page length is replaced below, or the file's own value would be lost.
    configOutOfRange = outOfRangeFields(shell.config);

    uint8_t failing = 0;
    // The first round goes straight to the message and the dialog. If the folder is still missing
    // afterwards, each further round asks about leaving first; answering no opens the dialog
    // again.
    bool asked = false;
    while (!checkConfigDirectories(failing)) {
        // Still missing: the dialog was left with Esc, which here too offers the end.
        if (asked && inputExhausted()) break;
        if (asked && exitConfirmed()) return ConfigLoad::left;
        runConfigFolderNotFound();
        configureDialog(failing);
        asked = true;
    }
    if (!pageLengthUsable(shell.config)) {
        // Replaced in memory before the dialog opens, so it starts from a usable number; the file
        // changes only if the user saves. If the folder dialog was already shown, no second one
        // follows.
        std::memcpy(shell.config.linesPerPage, builtInConfiguration().linesPerPage, sizeof shell.config.linesPerPage);
        if (!asked) configureDialog(dialogItemOf(shell.config.linesPerPage));
    }
    applyConfiguration();
    return dialogSaved ? ConfigLoad::saved : ConfigLoad::loaded;
}
