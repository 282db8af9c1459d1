// Fuzzes the tracker-file reader and the comparison: any bytes as a tracker file must give a
// clean refusal or a comparison, never a read or write past a buffer. Each input is tried as it
// is and as the body of a wide file, behind a mark line that names the folder lines before its
// first FFh FFh and the 28-byte lines after it, so that the wide reader is reached past its mark.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "tests/fuzz/fuzz_drive.h"
#include "qmk_data/qmk_data.h"
#include "qmk/startup.h"
#include "runtime/dos_services.h"
#include "tracker/compare.h"
#include "tracker/tracker_files.h"

namespace {

std::filesystem::path folder;
uint32_t changes = 0;

void count(const Change& change) {
    changes += change.kind == ChangeKind::missing ? 1 : 2;
}

void start() {
    folder = startFuzzDrive("");
    initStartupData();
    qmk.tracker = TrackerData{};
}

void readAndCompare(const uint8_t* data, size_t size, const uint8_t* mark) {
    {
        std::ofstream out(folder / "F.QMK", std::ios::binary | std::ios::trunc);
        if (mark != nullptr) out.write(reinterpret_cast<const char*>(mark), wideMarkSize);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TrackerData& t = qmk.tracker;
    listCreate(t.trackerDirectories);
    TrackerFile reference;
    if (readTrackerDirectories(reference, t.trackerDirectories, "D:\\F.QMK")) {
        // The same file serves as the current side, read whole, and as the streamed reference.
        listCreate(t.directoryTable);
        listCreate(t.fileTable);
        TrackerFile current;
        const bool read = readTrackerDirectories(current, t.directoryTable, "D:\\F.QMK") &&
                          readTrackerFiles(current, t.fileTable);
        closeTrackerFile(current);
        if (read)
            for (ChangeKind kind : {ChangeKind::modified, ChangeKind::newFile, ChangeKind::missing})
                compareSection(reference, kind, count);
        listFree(t.directoryTable);
        listFree(t.fileTable);
    }
    closeTrackerFile(reference);
    listFree(t.trackerDirectories);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    readAndCompare(data, size, nullptr);
    size_t separator = 0;
    while (separator + 2 <= size && data[separator] != 0xFF) separator += directoryLineSize;
    if (separator + 2 <= size) {
        uint8_t mark[wideMarkSize];
        makeWideMark(mark, static_cast<uint32_t>(separator / directoryLineSize),
                     static_cast<uint32_t>((size - separator - 2) / wideFileLineSize));
        readAndCompare(data, size, mark);
    }
    return 0;
}
