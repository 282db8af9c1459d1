// What the names of one tracker file cost a comparison, step by step, in the work folder that
// report_bench.sh made: the load of its name file (the check of every entry and the binding
// with it), the read of its folder table (which asks whether the file was cut), and every file
// record's name asked for in stored order, as the comparison asks. Medians of RUNS runs.
//
//   name_load_bench WORKDIR [TRACKER_FILE]     TRACKER_FILE: D000101.QMK by default; RUNS=21
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/machine.h"
#include "qmk/startup.h"
#include "qmk_data/qmk_data.h"
#include "tracker/name_file.h"
#include "tracker/tracker_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [TRACKER_FILE]\n", argv[0]);
        return 2;
    }
    platform::MachineConfig config;
    config.drives.push_back({'D', std::string(argv[1]) + "/home", platform::DriveKind::fixed});
    platform::startHeadless(config);
    initStartupData();
    const std::string path = std::string("D:\\PC1\\") + (argc > 2 ? argv[2] : "D000101.QMK");
    const int runs = std::getenv("RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("RUNS"))) : 21;
    std::vector<double> load, folders, names;
    size_t named = 0;
    for (int r = 0; r < runs; ++r) {
        Clock::time_point start = Clock::now();
        HostNames hostNames;
        if (hostNames.load(path) != HostNames::Load::loaded) {
            std::fprintf(stderr, "%s has no sound name file\n", path.c_str());
            return 1;
        }
        load.push_back(since(start));
        start = Clock::now();
        TrackerFile file;
        listCreate(qmk.tracker.trackerDirectories);
        if (!readTrackerDirectories(file, qmk.tracker.trackerDirectories, path.c_str())) return 1;
        folders.push_back(since(start));
        std::vector<FileRecord> records;
        uint8_t line[fileLineSize];
        uint32_t count = 0;
        seekFileTable(file);
        while (readTrackerRecord(file, line, count) && count == fileLineSize)
            records.push_back(*reinterpret_cast<const FileRecord*>(line));
        closeTrackerFile(file);
        listFree(qmk.tracker.trackerDirectories);
        start = Clock::now();
        named = 0;
        for (uint32_t index = 0; index < records.size(); ++index)
            named += !hostNames.keptName(index, records[index].fileName).empty();
        names.push_back(since(start));
    }
    std::printf("%s: load %.2f ms, folder table read %.2f ms, every record's name asked (%zu kept) %.2f ms; medians of %d\n",
                path.c_str(), median(load), median(folders), named, median(names), runs);
}
