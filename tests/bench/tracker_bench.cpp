// Tracker benchmarks: the unattended scan of a synthetic tree against find(1), the comparison
// and report of two tracker files at two sizes, and the scan's peak memory.
//   tracker_bench [WORKDIR] [FOLDERS] [FILES_PER_FOLDER]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/terminal/headless.h"
#include "platform/machine.h"
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "qmk/startup.h"
#include "qmk/unattended.h"
#include "runtime/dos_services.h"
#include "tracker/report.h"
#include "tracker/scan_tables.h"
#include "tracker/tracker_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Main builds the tree once, times find and the scan by turns over three rounds, then times the
// comparison at both sizes, keeping the smallest time of each. The scan runs in a forked child, so
// the machine it starts and its qmk state stay out of the parent. compareTime starts its machine
// in the parent, where syntheticTables, writeTrackerFile and the report share the tables in
// qmk.tracker. The targets and the memory budget are printed beside the results and do not affect
// the exit code.
double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The .complete marker is written last, so a tree whose building was interrupted has none and is
// removed and built again.
void buildTree(const fs::path& tree, int folders, int filesPerFolder) {
    if (fs::exists(tree / ".complete")) return;
    fs::remove_all(tree);
    // Three levels: 20 top folders, 20 below each, the rest spread under those.
    int made = 0;
    // Only made ends this loop. A top folder takes up to 20 * 50 = 1,000 leaves, so 20,000 folders
    // fill TOP0 to TOP19 and a larger count goes on with TOP20.
    for (int a = 0; made < folders; ++a) {
        fs::path top = tree / ("TOP" + std::to_string(a));
        for (int b = 0; b < 20 && made < folders; ++b) {
            fs::path mid = top / ("MID" + std::to_string(b));
            for (int c = 0; c < 50 && made < folders; ++c, ++made) {
                fs::path leaf = mid / ("LEAF" + std::to_string(c));
                fs::create_directories(leaf);
                for (int f = 0; f < filesPerFolder; ++f) {
                    fs::path file = leaf / ("FILE" + std::to_string(f) + ".DAT");
                    std::ofstream(file).put('x');
                }
            }
        }
    }
    std::ofstream(tree / ".complete").put('x');
}

// D: is the tree to scan and E: takes the output. The options are set after initStartupData, so
// these values stand whatever it puts there, and the fixed clock gives each run the same date.
void startMachine(const fs::path& tree, const fs::path& out) {
    platform::MachineConfig config;
    config.drives.push_back({'D', tree.string(), platform::DriveKind::fixed});
    config.drives.push_back({'E', out.string(), platform::DriveKind::removable});
    platform::startHeadless(config);
    platform::headless::setDateTime(1993, 5, 4, 10, 30);
    initStartupData();
    qmk.tracker = TrackerData{};
    std::strcpy(qmk.shell.config.scanDirectory, "E:\\QMK");
    std::strcpy(qmk.shell.config.pcName, "PC1");
    qmk.shell.config.includeDrives[0] = 0;
    qmk.shell.config.excludeDrives[0] = 0;
    commandOptions.scanOption = 1;
    commandOptions.quietOption = 1;
    commandOptions.keepCount = 7;
}

// "/SCAN /QUIET" in a child process: its time and its peak resident memory.
void scanInChild(const fs::path& tree, const fs::path& out, double& time, long& peakKiB) {
    fs::remove_all(out);
    fs::create_directories(out / "QMK/PC1");
    const auto start = Clock::now();
    // The time runs from before the fork until the child has ended, so it includes starting the
    // machine.
    pid_t child = fork();
    if (child == 0) {
        startMachine(tree, out);
        runUnattended();
        // _exit leaves out the exit handlers and stdio buffers the child inherited, which belong
        // to the parent.
        _exit(noScanDone ? 1 : 0);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child, where getrusage would give the largest of all
    // children waited for so far. Linux counts ru_maxrss in KiB.
    wait4(child, &status, 0, &usage);
    time = seconds(start);
    peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "scan failed\n");
}

double findTime(const fs::path& tree) {
    // Size, time and mode make find read the status of each entry, not just its name.
    const std::string command = "find " + tree.string() + " -printf '%p %s %T@ %m\\n' >/dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    return seconds(start);
}

// Finished tables of `files` files in files/10 folders; every 50th file differs with `variant`.
void syntheticTables(uint32_t files, int variant) {
    TrackerData& t = qmk.tracker;
    listCreate(t.directoryTable);
    listCreate(t.fileTable);
    // Folder numbers are stored in 16 bits: 400,000 files give 40,000 folders and a highest scan
    // number of 40,001. More than 65,534 folders would wrap.
    const uint32_t folders = files / 10;
    for (uint32_t d = 0; d < folders; ++d) {
        DirectoryRecord r;
        // Blanks pad the text fields: the copy below takes strlen bytes, so no NUL ends up in the
        // record.
        std::memset(&r, ' ', sizeof r);
        char path[61];
        std::snprintf(path, sizeof path, "D:\\TOP%u\\LEAF%06u\\", d / 1000, d);
        std::memcpy(r.dirPath, path, std::strlen(path));
        putWord(r.scanNumber, static_cast<uint16_t>(d + 2));
        putLong(r.dirBytes, 0);
        listAppendRecord(t.directoryTable, &r);
    }
    listSort(t.directoryTable);
    for (uint32_t i = 0; i < files; ++i) {
        FileRecord f;
        std::memset(&f, ' ', sizeof f);
        char name[13];
        // With variant 1, i = 50 changes from F0000050.DAT to F0000051.DAT. The 12 characters and
        // the NUL fill the buffer exactly, which holds for numbers up to seven digits.
        std::snprintf(name, sizeof name, "F%07u.DAT", i % (files / 2) + (i % 50 == 0 ? variant : 0));
        std::memcpy(f.fileName, name, std::strlen(name));
        // Folder numbers start at 1 here. With 20,000 folders, i = 19,999 goes to 20,000 and i =
        // 20,000 is back at 1, so each folder gets ten files.
        putWord(f.dirNumber, static_cast<uint16_t>(i % folders + 1));
        f.fileAttributes = 0x20;
        putWord(f.fileTime, 0x53C0);
        putWord(f.fileDate, 0x1AA4);
        // Every 77th file also differs in size: i = 77 is 77 bytes in variant 0 and 78 in variant
        // 1.
        putLong(f.fileSize, i % 77 == 0 ? i + static_cast<uint32_t>(variant) : i);
        listAppendRecord(t.fileTable, &f);
    }
    listSort(t.fileTable);
}

double compareTime(const fs::path& tree, const fs::path& out, uint32_t files, uint32_t& changes) {
    fs::remove_all(out);
    fs::create_directories(out);
    startMachine(tree, out);
    TrackerData& t = qmk.tracker;
    // Variant 0 becomes the reference and variant 1 the later file. The tables are freed after
    // each write because syntheticTables creates them anew.
    for (int variant : {0, 1}) {
        syntheticTables(files, variant);
        std::strcpy(qmk.shell.workPath, variant == 0 ? "E:\\REF.QMK" : "E:\\NOW.QMK");
        writeTrackerFile();
        listFree(t.directoryTable);
        listFree(t.fileTable);
    }
    std::strcpy(t.referenceName, "REF.QMK");
    std::strcpy(t.referenceDate, "93/05/01");
    std::strcpy(t.referenceTime, "09:15");
    std::strcpy(t.secondName, "NOW.QMK");
    std::strcpy(t.secondDate, "93/05/04");
    std::strcpy(t.secondTime, "10:30");

    // Writing the two files stays outside the time; reading them back, comparing and reporting are
    // inside.
    const auto start = Clock::now();
    listCreate(t.trackerDirectories);
    TrackerFile reference;
    // Only the reference's folders are read here. The file stays open because the report is handed
    // it, and it is closed after write returns.
    readTrackerDirectories(reference, t.trackerDirectories, "E:\\REF.QMK");
    listCreate(t.directoryTable);
    listCreate(t.fileTable);
    TrackerFile second;
    readTrackerDirectories(second, t.directoryTable, "E:\\NOW.QMK");
    readTrackerFiles(second, t.fileTable);
    closeTrackerFile(second);
    std::strcpy(qmk.shell.workPath, "E:\\HARDDRIV.RPT");
    ReportWriter report;
    report.write(reference);
    closeTrackerFile(reference);
    const double time = seconds(start);
    changes = report.reportedTotal();
    listFree(t.trackerDirectories);
    listFree(t.directoryTable);
    listFree(t.fileTable);
    return time;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qm-tracker-bench";
    const int folders = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int perFolder = argc > 3 ? std::atoi(argv[3]) : 10;
    const fs::path tree = work / "tree";
    const fs::path out = work / "out";
    buildTree(tree, folders, perFolder);
    findTime(tree);  // warm the host's caches

    double bestFind = 1e9, bestScan = 1e9;
    long peak = 0;
    // The fastest round is the one least disturbed by other load. The peak is simply that of the
    // last round.
    for (int round = 0; round < 3; ++round) {
        bestFind = std::min(bestFind, findTime(tree));
        double scan = 0;
        scanInChild(tree, out, scan, peak);
        bestScan = std::min(bestScan, scan);
    }
    const double files = static_cast<double>(folders) * perFolder;
    // 40 bytes a file, 100 a folder and 16 MiB: the default 20,000 folders and 200,000 files give
    // about 26,150 KiB.
    const double budgetKiB = (40 * files + 100 * folders + 16 * 1048576.0) / 1024;
    std::printf("tree: %d folders, %.0f files\n", folders, files);
    std::printf("find -printf:        %.3f s\n", bestFind);
    std::printf("/SCAN /QUIET:        %.3f s  (%.2fx find, target <= 1.30x)\n", bestScan, bestScan / bestFind);
    std::printf("scan peak memory:    %ld KiB  (budget %.0f KiB)\n", peak, budgetKiB);

    uint32_t changesSmall = 0, changesLarge = 0;
    double small = 1e9, large = 1e9;
    for (int round = 0; round < 3; ++round) {
        small = std::min(small, compareTime(tree, out, 200000, changesSmall));
        // Twice the files should take about twice the time; a quadratic step would push the ratio
        // towards 4.
        large = std::min(large, compareTime(tree, out, 400000, changesLarge));
    }
    std::printf("compare + report, 200,000 files: %.3f s (%u changes)\n", small, changesSmall);
    std::printf("compare + report, 400,000 files: %.3f s (%u changes)  (%.2fx, target <= 2.2x)\n", large,
                changesLarge, large / small);
    // The tree stays for the next run, which then skips building it.
    fs::remove_all(out);
    return 0;
}
