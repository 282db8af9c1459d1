// The folder of the running program, seen from DOS.
#include <unistd.h>
#include <climits>
#include <string>
#include "platform/dos_process.h"

namespace dos {

// Cuts the file name off the target of /proc/self/exe and maps the folder to DOS; the result ends
// in a backslash, or is empty on failure.
std::string programDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    // readlink writes no terminating zero, so the length bounds the string.
    std::string host(buffer, static_cast<size_t>(length));
    size_t slash = host.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/app" becomes "/opt", but "/app" keeps its slash as "/".
    host.resize(slash == 0 ? 1 : slash);
    std::string path = dosPathOf(host);
    if (path.empty()) return {};
    if (path.back() != '\\') path += '\\';
    return path;
}

}  // namespace dos
