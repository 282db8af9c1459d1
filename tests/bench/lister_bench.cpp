// Lister figures on one large file: what the first screen reads and costs, End, and a search that
// runs through the whole file. Prints the times; not part of the test run.
// Usage: lister_bench HOSTFILE TEXT   (TEXT as the search window leaves it: CP437, a-z in upper
// case)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "forms/engine/engine.h"
#include "lister/lister_data.h"
#include "lister/screen.h"
#include "lister/search.h"
#include "lister/utf8.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/machine.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lister_bench HOSTFILE TEXT\n");
        return 2;
    }
    platform::MachineConfig config;
    config.drives.push_back({'C', "/", platform::DriveKind::fixed});
    platform::startHeadless(config);
    resetEngine();
    initListerData();
    const std::string dosPath = dos::dosPathOf(argv[1]);
    uint16_t handle = 0;
    if (dosPath.empty() || dos::openFile(dosPath.c_str(), 0, handle) != dos::errNone) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    qmklist::takeScreenGeometry();
    lister.textAttribute = 0x0B;
    qmklist::FileWindow& w = lister.window;
    w.attach(handle);

    auto start = std::chrono::steady_clock::now();
    w.loadStart();
    lister.utf8 = qmklist::looksUtf8(w.bytes, w.validEnd());  // as the lister decides at start
    lister.topLine = 0;
    qmklist::drawScreen();
    const double firstScreen = msSince(start);
    const bool firstWindowOnly = w.windowFileOffset == 0;

    start = std::chrono::steady_clock::now();
    const uint64_t end = w.lastTop(0);
    const double endMs = msSince(start);

    // End the long way, as repeated page down steps through the whole file.
    start = std::chrono::steady_clock::now();
    w.loadStart();
    uint64_t line = 0;
    while (w.lineDown(line)) {
    }
    const double stepsMs = msSince(start);

    w.loadStart();
    lister.topLine = 0;
    const std::string text = argv[2];
    std::memset(lister.searchText.text, 0, sizeof lister.searchText.text);
    std::memcpy(lister.searchText.text, text.data(), std::min(text.size(), sizeof lister.searchText.text));
    start = std::chrono::steady_clock::now();
    qmklist::findNext();
    const double searchMs = msSince(start);

    std::printf("first screen: %.3f ms (%s, %s)\n", firstScreen,
                firstWindowOnly ? "the first 32 KiB only" : "read past the first window",
                lister.utf8 ? "UTF-8" : "CP437");
    std::printf("End:          %.3f ms (top line at offset %llu)\n", endMs, static_cast<unsigned long long>(end));
    std::printf("line steps through the file: %.1f ms (to offset %llu)\n", stepsMs,
                static_cast<unsigned long long>(line));
    std::printf("search:       %.1f ms (match at offset %llu)\n", searchMs,
                static_cast<unsigned long long>(lister.matchStart));
    std::printf("ms: %.3f %.3f %.1f %.1f\n", firstScreen, endMs, stepsMs, searchMs);
    return 0;
}
