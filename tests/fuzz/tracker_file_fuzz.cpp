// Fuzzes the tracker-file reader and the comparison: any bytes as a tracker file must give a
// clean refusal or a comparison, never a read or write past a buffer.
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "platform/machine.h"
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
    folder = std::filesystem::temp_directory_path() / ("qm-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // libFuzzer ends the process through exit(): the folder goes with it.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    platform::MachineConfig config;
    config.drives.push_back({'D', folder.string(), platform::DriveKind::fixed});
    platform::startHeadless(config);
    initStartupData();
    qmk.tracker = TrackerData{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    {
        std::ofstream out(folder / "F.QMK", std::ios::binary | std::ios::trunc);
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
    return 0;
}
