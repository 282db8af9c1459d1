// A fresh host folder per test, removed with all it holds when the test ends.
#include "temp_folder.h"
#include <unistd.h>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

const TempFolder* liveFolder = nullptr;  // the folder of the test in progress
pid_t liveOwner = 0;                      // the process that made it

void removeFolder(const std::filesystem::path& path) {
    // Errors go into ec and are dropped, so that the destructor does not throw on them.
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);  // a test may shut it
    std::filesystem::remove_all(path, ec);
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
    const std::string pattern = (std::filesystem::temp_directory_path() / ("qm-" + prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = name.data();
    static const bool cleanupAtExit = std::atexit([] {
        // A forked child inherits both the handler and the pointer, so the process id decides who
        // removes.
        if (liveFolder != nullptr && liveOwner == getpid()) removeFolder(liveFolder->path());
    }) == 0;
    (void)cleanupAtExit;
    liveFolder = this;
    liveOwner = getpid();
}

TempFolder::~TempFolder() {
    if (liveFolder == this) liveFolder = nullptr;
    removeFolder(path_);
}
