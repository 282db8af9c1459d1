// The DOS version, the program's prefix and DOS environment, start-up of the DOS half, and the
// path helpers of the process boundary (the program's own folder among them).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/ascii.h"
#include "platform/host/detail/pseudo_mounts.h"
#include "platform/pc/critical_error.h"
#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/internal.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/dos_process.h"

extern char** environ;

namespace dos {

namespace {

struct Process {
    ProgramPrefix prefix{};
    std::string commandLine;
    std::vector<std::pair<std::string, std::string>> environment;
};

Process& process() {
    static Process p;
    return p;
}

std::string absoluteHost(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return {};
    return platform::view::join(buffer, path);
}

// The host PATH with each folder on a mapped drive in DOS form, the others left out.
std::string dosSearchPath(const std::string& hostPathList) {
    std::string out;
    size_t i = 0;
    while (i <= hostPathList.size()) {
        size_t j = hostPathList.find(':', i);
        if (j == std::string::npos) j = hostPathList.size();
        const std::string dir = hostPathList.substr(i, j - i);
        i = j + 1;
        if (dir.empty()) continue;
        const std::string dosDir = dosPathOf(dir);
        if (dosDir.empty()) continue;
        if (!out.empty()) out += ";";
        out += dosDir;
    }
    return out;
}

void buildEnvironment() {
    auto& env = process().environment;
    env.clear();
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        std::string name(*e, static_cast<size_t>(eq - *e));
        std::string value(eq + 1);
        if (name == "PATH") value = dosSearchPath(value);
        env.emplace_back(std::move(name), std::move(value));
    }
}

void setTail(const std::string& text) {
    process().commandLine = text;
    ProgramPrefix& p = process().prefix;
    p = ProgramPrefix{};
    const size_t n = std::min<size_t>(text.size(), 126);
    std::memcpy(p.tail, text.data(), n);
    p.tail[n] = '\r';
    p.tailLength = static_cast<uint8_t>(n);
}

// The host folder of the running program, canonical; empty when the host does not tell.
std::string hostProgramFolder() {
    char buffer[PATH_MAX];
    if (::realpath("/proc/self/exe", buffer) == nullptr) return {};
    std::string host = buffer;
    const size_t slash = host.rfind('/');
    host.resize(slash == 0 ? 1 : slash);
    return host;
}

// A host folder outside the drive map gets a substitute drive, unless a pseudo file system
// holds it: those are in no drive's view.
void reach(const std::string& hostFolder) {
    if (hostFolder.empty() || !dosPathOf(hostFolder).empty()) return;
    if (platform::mounts::isPseudoFileSystem(hostFolder)) return;
    struct stat st;
    if (::stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || platform::mounts::isPseudoDevice(st.st_dev)) return;
    platform::dosstate::substituteDrive(hostFolder);
}

// Each argument that names an existing host file or folder becomes its DOS path, through a
// substitute drive when it lies on no mapped drive; switches and other words pass as they
// are. The tail starts with a blank, as DOS lays it.
std::string tailFromArguments(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || !*argv[i]) continue;
        std::string word = argv[i];
        struct stat st;
        if (::stat(word.c_str(), &st) == 0) {
            std::string dosPath = dosPathOf(word);
            if (dosPath.empty()) {
                // The folder itself, or the one that holds the file, without resolving the
                // file's own name (the view shows a link under its name).
                const std::string absolute = absoluteHost(word);
                const size_t slash = absolute.rfind('/');
                const std::string folder = S_ISDIR(st.st_mode) ? absolute : absolute.substr(0, slash == 0 ? 1 : slash);
                char resolved[PATH_MAX];
                if (::realpath(folder.c_str(), resolved) != nullptr) {
                    reach(resolved);
                    dosPath = S_ISDIR(st.st_mode) ? dosPathOf(resolved)
                                                  : dosPathOf(platform::view::join(resolved, absolute.substr(slash + 1)));
                }
            }
            if (!dosPath.empty()) word = dosPath;
        }
        text += " " + word;
    }
    return text;
}

void initCommon(const platform::MachineConfig& config) {
    platform::detail::closeAllFiles();
    platform::detail::endAllSearches();
    platform::mounts::loadPseudoMounts();
    platform::view::forgetAll();
    platform::dosstate::setUpDrives(config);
    setMemoryLimit(config.memoryLimitBytes);
    setCriticalErrorHandler(nullptr);
    setDiskTransferArea(nullptr);
}

}  // namespace

uint16_t version() { return 0x0005; }  // 5.00

const ProgramPrefix& programPrefix() { return process().prefix; }

const std::string& commandLine() { return process().commandLine; }

std::string environmentValue(const char* name) {
    if (!name) return {};
    const auto& env = process().environment;
    for (const auto& [n, v] : env)
        if (n == name) return v;
    const std::string wanted = ascii::upper(name);
    for (const auto& [n, v] : env)
        if (ascii::upper(n) == wanted) return v;
    return {};
}

std::string hostPath(const char* dosPath) {
    platform::dosstate::Target t;
    if (platform::dosstate::locate(dosPath, t) != errNone) return {};
    if (t.exists()) return t.hostPath();
    return platform::view::join(t.hostFolder, t.comps.back());
}

std::string reachHostFolder(const std::string& hostFolder) {
    char resolved[PATH_MAX];
    if (::realpath(absoluteHost(hostFolder).c_str(), resolved) == nullptr) return {};
    reach(resolved);
    return dosPathOf(resolved);
}

std::string dosPathOf(const std::string& hostPath) {
    const std::string absolute = absoluteHost(hostPath);
    if (absolute.empty()) return {};
    return platform::dosstate::dosPathOfHost(absolute);
}

HostEntry hostEntry(const std::string& hostPath) {
    struct stat st;
    if (hostPath.empty() || ::lstat(hostPath.c_str(), &st) != 0) return HostEntry::missing;
    if (S_ISREG(st.st_mode)) return HostEntry::file;
    if (S_ISLNK(st.st_mode)) return HostEntry::link;
    if (S_ISDIR(st.st_mode)) return HostEntry::folder;
    if (S_ISFIFO(st.st_mode)) return HostEntry::fifo;
    if (S_ISSOCK(st.st_mode)) return HostEntry::socket;
    return HostEntry::device;
}

std::string programDirectory() {
    const std::string host = hostProgramFolder();
    if (host.empty()) return {};
    std::string path = dosPathOf(host);
    if (path.empty()) return {};
    if (path.back() != '\\') path += '\\';
    return path;
}

}  // namespace dos

namespace platform::detail {

void initDos(const MachineConfig& config, int argc, char** argv) {
    dos::initCommon(config);
    // The programs find each other through their folder, whatever the drive map holds.
    dos::reach(dos::hostProgramFolder());
    dos::setTail(dos::tailFromArguments(argc, argv));
    dos::buildEnvironment();
}

void initDosForTest(const MachineConfig& config, const std::string& commandTail) {
    dos::initCommon(config);
    dos::buildEnvironment();
    dos::setTail(commandTail);
}

void setCommandTail(const std::string& commandTail) { dos::setTail(commandTail); }

}  // namespace platform::detail
