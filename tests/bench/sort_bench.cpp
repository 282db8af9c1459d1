// The scan tables' sort on a real scan: a tracker file's tables put back in the order a scan
// hands them to the sort (folders by scan number, each folder's files after the folders before
// it, in a fixed shuffle), then sorted as finishTables sorts them. Prints the median time of
// each table over the rounds and checks the result against the file's own bytes. Run it under
// taskset to choose the CPUs the sort may use.
//
//   sort_bench TRACKER_FILE [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>
#include "platform/host/little_endian.h"
#include "platform/machine.h"
#include "runtime/record_list.h"

namespace {

using Record = std::vector<uint8_t>;

double sortSeconds(RecordList& list, const std::vector<Record>& input, const std::vector<Record>& sorted,
                   bool& right) {
    listCreate(list);
    for (const Record& r : input) listAppendRecord(list, r.data());
    const auto start = std::chrono::steady_clock::now();
    listSort(list);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    listGoTo(list, 0);
    for (const Record& r : sorted) {
        const uint8_t* p = listNext(list);
        if (!p || std::memcmp(p, r.data(), r.size()) != 0) right = false;
    }
    listFree(list);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sort_bench TRACKER_FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<Record> folders, files;
    size_t at = 0;
    while (at + 2 <= bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0xFF) && at + 82 <= bytes.size()) {
        folders.emplace_back(bytes.begin() + at, bytes.begin() + at + 80);
        at += 82;
    }
    for (at += 2; at + 26 <= bytes.size(); at += 26) files.emplace_back(bytes.begin() + at, bytes.begin() + at + 24);
    if (folders.empty() || files.empty()) {
        std::fprintf(stderr, "%s: no tracker file tables\n", argv[1]);
        return 2;
    }

    // Scan order: folders by scan number; files by their folder's scan number, shuffled within it.
    std::vector<uint32_t> byScan(folders.size());
    for (uint32_t i = 0; i < byScan.size(); ++i) byScan[i] = i;
    std::sort(byScan.begin(), byScan.end(),
              [&](uint32_t a, uint32_t b) { return getWord(&folders[a][66]) < getWord(&folders[b][66]); });
    std::vector<Record> folderInput;
    for (uint32_t i : byScan) folderInput.push_back(folders[i]);
    std::vector<std::vector<Record>> filesOf(folders.size() + 1);
    for (const Record& f : files) filesOf[std::min<size_t>(getWord(&f[12]), folders.size())].push_back(f);
    std::mt19937 random(12345);
    std::vector<Record> fileInput;
    for (uint32_t i : byScan) {
        std::shuffle(filesOf[i + 1].begin(), filesOf[i + 1].end(), random);
        fileInput.insert(fileInput.end(), filesOf[i + 1].begin(), filesOf[i + 1].end());
    }

    platform::MachineConfig config;
    config.drives.push_back({'C', "/tmp", platform::DriveKind::fixed});
    platform::startHeadless(config);

    RecordList folderList = makeRecordList(80, 10), fileList = makeRecordList(24, 10);
    std::vector<double> folderTimes, fileTimes;
    bool right = true;
    for (int r = 0; r < rounds; ++r) {
        folderTimes.push_back(sortSeconds(folderList, folderInput, folders, right));
        fileTimes.push_back(sortSeconds(fileList, fileInput, files, right));
    }
    std::printf("%zu folders: %.2f ms   %zu files: %.2f ms   median of %d%s\n", folders.size(),
                median(folderTimes) * 1e3, files.size(), median(fileTimes) * 1e3, rounds,
                right ? "" : "   WRONG ORDER");
    return right ? 0 : 1;
}
