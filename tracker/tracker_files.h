// Tracker files: naming and checking a new one, the tracker folder, saving and reading the
// tables, and listing the tracker files of a folder. The file's own date and time are those of
// the scan; numbers are little-endian.
//
// Classic format, for every tree of at most 65,534 folders: no header, no counts.
//
//   each directory record (80 bytes) + CR LF      82 x d bytes
//   FFh FFh                                       2
//   each file record (24 bytes) + CR LF           26 x f bytes
//
// Wide format, for a tree of more folders, and only then: a mark line, the same directory
// records but for a 32-bit scan number, and file records that carry a 32-bit dirNumber.
//
//   offset   size  contents
//        0      2  FFh FFh
//        2      8  "QMK WIDE"
//       10      2  version, 1
//       12      4  d, the directory records
//       16      4  f, the file records
//       20     60  blanks
//       80      2  CR LF
//       82  82 x d each directory record + CR LF: dirPath (0-59), blanks (60-65), scanNumber in
//                  32 bits (66-69), blanks (70-73), dirBytes (74-77), blanks (78-79)
//   82+82d      2  FFh FFh
//   84+82d 28 x f  each file record + CR LF: fileName (0-11), the low 16 bits of dirNumber
//                  (12-13), attributes, time, date and size as in the classic record (14-22),
//                  a blank (23), the high 16 bits of dirNumber (24-25)
//
// A wide file is 84 + 82d + 28f bytes; its dirNumbers run from 1 to d. Both tables are sorted by
// their whole records, as in the classic format. A classic folder table never begins with
// FFh FFh (a record begins with its drive letter), and a classic reader takes no record that
// does, so a wide file read by a classic reader is refused as damaged in its folder table at
// byte 0, never read as a tree of other folders. Both formats stay below 4 GiB (DOS keeps a
// file's size in 32 bits): a wide file holds at most some 52 million folders or 150 million
// files, and a tree beyond is not saved at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/dos/dos.h"
#include "runtime/dos_services.h"
#include "runtime/record_list.h"
#include "tracker/scan_tables.h"

struct FormRequest;

// The disk transfer area of the searches for tracker files, their folders and the report.
extern dos::FindData findData;

constexpr uint8_t tableSeparator[2] = {0xFF, 0xFF};
constexpr uint32_t directoryLineSize = 82;
constexpr uint32_t fileLineSize = 26;
constexpr uint32_t wideFileLineSize = 28;
constexpr uint32_t wideMarkSize = 82;  // the mark line
constexpr uint16_t wideFormatVersion = 1;
constexpr uint32_t fileLineSizeOf(TrackerFormat format) {
    return format == TrackerFormat::wide ? wideFileLineSize : fileLineSize;
}
// A tracker file is a DOS file, whose size DOS keeps in 32 bits: a classic one holds at most
// 65,534 folder lines, the end mark and the file lines that fit below 4 GiB, a wide one its mark
// line too. Reading stops there, whatever the file holds, and no larger file is written.
constexpr uint64_t maxTrackerFileSize = 0xFFFFFFFFu;
// The bytes of a tracker file of that format for d directories and f files.
constexpr uint64_t trackerFileSize(TrackerFormat format, uint64_t d, uint64_t f) {
    return (format == TrackerFormat::wide ? wideMarkSize : 0) + directoryLineSize * d + 2 + fileLineSizeOf(format) * f;
}
// The mark line of a wide file of d directories and f files (wideMarkSize bytes).
void makeWideMark(uint8_t* line, uint32_t d, uint32_t f);

// One line of a tracker-file list: name in columns 2-13, YY/MM/DD in 18-25, HH:MM in 28-32,
// the size with commas ending in column 48.
constexpr size_t trackerEntrySize = 58;
constexpr const char* noTrackerFilesText = "====> No Tracker Files Found <====";
// The file name of a tracker-list line, up to its first blank.
std::string listedFileName(const uint8_t* entry);

// "D" + YYMMDD of today (+ "A" with the letter), blank-filled to the field width.
void defaultTrackerName(char* text, size_t width, bool withLetter);
// A tracker file's name without ".QMK": one to eight of A-Z and 0-9 (a ninth would be cut off
// by DOS, saving under another name than the one given).
bool isTrackerStem(std::string_view stem);
// The name (up to its first blank, upper-cased in place) as a tracker file's stem, its length in
// `length`; on refusal the alert that says why has been posted.
bool checkTrackerStem(char* nameText, size_t nameWidth, size_t& length);
// Builds folder\pcName\NAME.QMK into result (pathCapacity bytes) once the folder exists and the
// name may be written; on failure an alert has been posted (none when an unattended run meets
// today's file). The name is upper-cased in place and checked first, before the folder is
// offered or made.
bool checkTrackerName(const std::string& folder, const std::string& pcName, char* nameText,
                      size_t nameWidth, char* result);
// The folder exists or has been created after the create-folder question; honours noCreateOffer.
// The path is upper-cased in place.
bool ensureFolder(char* path, size_t width);
// A run as root writes in and deletes from no folder that another user can change (they could
// swap it, or a file in it, for a link to a root-only place): true for such a folder, with
// `where` the host path of what they can change. Never true for other users. The same for the
// configuration file that names the folders.
bool unsafeForRoot(const std::string& folder, std::string& where);
// unsafeForRoot, and then an alert naming the folder.
bool refusedAsRoot(const std::string& folder);
bool folderExists(char* path, size_t width);
bool createFolders(const char* path);

// Writes the finished tables to workPath, in the format of the file table: to a temporary file
// first, renamed over the old file only when every byte was written. Tables too large for a
// tracker file are not written (an alert says so).
bool writeTrackerFile();
// writeTrackerFile, then the directory records read as plain paths and, unless unattended, the
// directory view. Gives whether the file was written (a failure has posted its alert).
bool saveScan();
// Removes from a folder (a DOS path, final "\\") the companion files of this user (name, details, summary)
// that stand beside no tracker file and no live save holds: what a save killed between its
// renames left.
void removeOrphanCompanions(const std::string& folder);

// Why reading a tracker file stopped short of its end. A file found so is never compared as
// far as it goes and presented as complete.
enum class TrackerFault : uint8_t {
    none,
    notOpened,    // no regular file of that name could be opened (a FIFO, device, link, folder)
    tooLarge,     // more bytes, or file records, than a tracker file can hold
    wrongSize,    // a wide file whose size is not what its mark line says
    unreadable,   // a DOS read error in the file table
    folderTable,  // the folder table cannot be read: cut off, damaged, or no end mark after
                  // 65,534 folders; a damaged wide mark line
    cutOff,       // the file ends inside a file record, or before the records a wide one names
    badRecord,    // a file record names no folder of the file
    lostRecords,  // the file ends at a record's end before its last: its name file counts more
};
// Where reading stopped: the fault, the 1-based file record (0 in the folder table) and the byte
// of the file where that record, or the folder table's unreadable part, begins.
struct TrackerStop {
    TrackerFault fault = TrackerFault::none;
    uint32_t fileRecord = 0;
    uint64_t offset = 0;
};
// The stop in words, after the file's name: "is damaged at file record 17 (byte 1,540)".
std::string describeStop(const TrackerStop& stop);

// A tracker file opened for reading: its list transfer (from readTrackerDirectories on,
// bytesConsumed holds the directory table's bytes) and the read-ahead of its file table. Each
// open file has its own, so the reference stays open where it was while a second file is read.
// `stop` keeps the first place where reading it fell short, until the file is opened again.
// A folder number read from it is an index into its own folder table only.
struct TrackerFile {
    ListTransfer transfer;
    bool open = false;
    TrackerFormat format = TrackerFormat::classic;
    uint32_t directories = 0;     // records of its folder table
    uint32_t files = 0;           // the file records a wide file's mark names

    std::vector<uint8_t> stream;  // taken on the first streamed read
    size_t streamStart = 0;
    size_t streamEnd = 0;
    uint32_t recordsRead = 0;     // file records streamed since seekFileTable
    TrackerStop stop;

    TrackerFile() = default;
    TrackerFile(const TrackerFile&) = delete;  // one owner for the handle
    TrackerFile& operator=(const TrackerFile&) = delete;
};

// Can the folder (a DOS path) hold entries of other users (dos::othersMayPlant)? There the
// programs take as tracker, name and lock files only their own regular files.
bool sharedFolder(const std::string& folder);
// May the program take the file as one it wrote: in a shared folder only a regular file (no
// link) of the running user; elsewhere anything, which the opening then checks.
bool trustedFile(const std::string& path, bool shared);
// Says, once a run for each path, that an entry of another user is left alone: a line on stderr
// unattended (for the first 20 of a run, then one line that there are more), the alert line
// otherwise.
void sayLeftAlone(const std::string& path);

// "...\D261221.QMK" with the extension (".QMS") instead: a file that goes with its tracker file
// (the name, details and summary files), made by its save, deleted with it.
std::string companionPath(const std::string& trackerPath, const char* extension);

// Deletes a tracker file and, once it is gone, its companion files: they go together. In a shared
// folder another user's file (either of them) is left alone; false when the tracker file is.
bool removeTrackerFile(const std::string& path);
// removeTrackerFile for files of one folder (names without it), the cost of a few folder reads
// however many there are; gives how many were not deleted.
uint32_t removeTrackerFiles(const std::string& folder, const std::vector<std::string>& files);

// Opens the tracker file (a regular file, no link followed: the folder may be shared), tells its
// format and reads its directory table into the list; on success the file stays open for the
// comparison and bytesConsumed = 82 x directories. On failure an alert is posted, `stop` says why
// and the file is closed again.
bool readTrackerDirectories(TrackerFile& file, RecordList& list, const char* path);
// Where the open file's file table begins (after its mark line, folder table and FFh FFh).
uint64_t fileTableStart(const TrackerFile& file);
// Positions the open tracker file at its first file record.
bool seekFileTable(TrackerFile& file);
// Reads the file table of the open tracker file into the list, which is empty and takes the
// file's format; every record must name one of the file's directories. Posts "Error: Dos Could
// not Read File." on a bad table.
bool readTrackerFiles(TrackerFile& file, RecordList& list);
// The next line of the file table (26 bytes, 28 in a wide file), through a buffer: a whole line,
// fewer at the end, 0 at the end of the file. A read error posts its alert and gives false.
bool readTrackerRecord(TrackerFile& file, uint8_t* buffer, uint32_t& count);
// The next file record (into a buffer of wideFileLineSize bytes), checked: a whole record that
// names one of the file's folders, the end of the file table, or a stop short of a sound end
// (file.stop keeps the first one).
enum class RecordRead : uint8_t { record, end, stopped };
RecordRead readCheckedRecord(TrackerFile& file, uint8_t* line);
// Closes the tracker file, if it is open.
void closeTrackerFile(TrackerFile& file);

// Lists folderPath + "*.QMK" into the list, the newest scan first: by the file's DOS date and
// time, the name deciding among equal times. In a shared folder only the user's own regular files
// are listed (the others are said once, sayLeftAlone). One "No Tracker Files" entry and
// noTrackerFiles when there is none.
void listTrackerFiles(RecordList& list, const char* folderPath);
// The names of the tracker files in `folder` (ending in a backslash) as listTrackerFiles orders
// them, newest scan first; in a folder others may write, the user's own only, the others unsaid.
std::vector<std::string> trackerFilesByScan(const std::string& folder);
// Picks an entry of a tracker-file list: its 1-based number, or none to pick nothing (as Esc).
using TrackerChooser = std::function<std::optional<uint32_t>(RecordList& list)>;
// The user picks with a chooser form, whose pick list shows qmk.tracker.trackerList.
TrackerChooser pickWithForm(bool (*chooserForm)(const FormRequest&));
// Lists the tracker files of folderField\pcNameField\ into the list (qmk.tracker.trackerList,
// the list the chooser forms show) and lets the chooser pick one; on success trackerPath is the
// file's full path and the buffers hold its YY/MM/DD (9 bytes) and HH:MM (6 bytes).
// With listOnly the list is left filled for the caller, who releases it.
bool chooseTrackerFile(RecordList& list, char* dateBuffer, char* timeBuffer, const TrackerChooser& choose);
