// Breadth-first walk of a host folder through the DOS view, as the scanner walks a drive:
// find first / find next on every folder, subfolders queued at the end.
// Usage: dos_walk HOSTDIR   (drives from QUILLMARK_DRIVES, default C: = /)
#include <cstdio>
#include <deque>
#include <string>

#include "platform/dos/detail/internal.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dos_walk HOSTDIR\n");
        return 2;
    }
    platform::MachineConfig config;
    std::string error;
    if (!platform::readMachineConfig(config, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 8;
    }
    platform::detail::initDosForTest(config, "");
    std::string start = dos::dosPathOf(argv[1]);
    if (start.empty()) {
        std::fprintf(stderr, "%s lies on no mapped drive\n", argv[1]);
        return 2;
    }
    if (start.back() == '\\') start.pop_back();

    dos::FindData data{};
    dos::setDiskTransferArea(&data);
    std::deque<std::string> queue{start};
    unsigned long long folders = 0, files = 0, bytes = 0, failed = 0;
    while (!queue.empty()) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        ++folders;
        uint16_t r = dos::findFirst((folder + "\\*.*").c_str(), 0x7F);
        if (r != dos::errNone && r != dos::errNoMoreFiles) ++failed;
        for (; r == dos::errNone; r = dos::findNext()) {
            if (data.attribute & dos::attrDirectory) {
                if (data.name[0] != '.') queue.push_back(folder + "\\" + data.name);
            } else {
                ++files;
                bytes += data.size;
            }
        }
    }
    std::printf("%llu folders, %llu files, %llu bytes, %llu folders not searched\n", folders, files, bytes, failed);
    return 0;
}
