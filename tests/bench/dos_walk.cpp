// Breadth-first walk of a host folder through the DOS view, as the scanner walks a drive: the
// folder walk with every subfolder queued as it is handed out.
// Usage: dos_walk HOSTDIR   (drives from QUILLMARK_DRIVES, default C: = /)
#include <cstdio>
#include <string>

#include "platform/dos/detail/internal.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/dos/folder_walk.h"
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
    dos::FolderWalk walk;
    walk.queue(start);
    unsigned long long folders = 0, files = 0, bytes = 0;
    while (const dos::FolderWalk::Folder* folder = walk.next()) {
        ++folders;
        for (const dos::FolderWalk::Entry& e : folder->entries) {
            if (e.attribute & dos::attrDirectory) {
                walk.queueSubfolder(e);
            } else {
                ++files;
                bytes += e.size;
            }
        }
    }
    const unsigned long long failed = walk.unreadFolders();
    std::printf("%llu folders, %llu files, %llu bytes, %llu folders not read in full\n", folders, files, bytes, failed);
    return 0;
}
