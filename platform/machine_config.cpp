// The machine configuration from the environment: drive map, printer sinks, memory limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/machine.h"

namespace platform {

namespace {

const char* const drivesForm = "expected L=HOSTDIR[,fixed|removable|remote];... as in C=/;D=/media/usb,removable";

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t i = 0;
    while (i <= dirs.size()) {
        size_t j = dirs.find(':', i);
        if (j == std::string::npos) j = dirs.size();
        std::string dir = dirs.substr(i, j - i);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        i = j + 1;
    }
    return false;
}

bool parseDrives(const std::string& text, std::vector<DriveMapping>& drives, std::string& error) {
    drives.clear();
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(';', i);
        if (j == std::string::npos) j = text.size();
        const std::string item = trim(text.substr(i, j - i));
        i = j + 1;
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        char letter = eq == 1 ? item[0] : '\0';
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') {
            error = "QUILLMARK_DRIVES: \"" + item + "\" does not start with a drive letter and '=' (" + drivesForm + ")";
            return false;
        }
        std::string host = item.substr(2);
        DriveKind kind = DriveKind::fixed;
        const size_t comma = host.rfind(',');
        if (comma != std::string::npos) {
            const std::string word = trim(host.substr(comma + 1));
            if (word == "fixed") kind = DriveKind::fixed;
            else if (word == "removable") kind = DriveKind::removable;
            else if (word == "remote") kind = DriveKind::remote;
            else {
                error = "QUILLMARK_DRIVES: drive " + std::string(1, letter) + ": has the unknown kind \"" + word +
                        "\" (fixed, removable or remote)";
                return false;
            }
            host = trim(host.substr(0, comma));
        }
        if (host.empty() || host[0] != '/') {
            error = "QUILLMARK_DRIVES: drive " + std::string(1, letter) + ": needs an absolute host folder, not \"" +
                    host + "\"";
            return false;
        }
        while (host.size() > 1 && host.back() == '/') host.pop_back();
        for (const DriveMapping& d : drives) {
            if (d.letter == letter) {
                error = "QUILLMARK_DRIVES: drive " + std::string(1, letter) + ": is mapped twice";
                return false;
            }
        }
        drives.push_back(DriveMapping{letter, host, kind});
    }
    if (drives.empty()) {
        error = std::string("QUILLMARK_DRIVES: no drive is mapped (") + drivesForm + ")";
        return false;
    }
    return true;
}

bool parsePrinter(const char* name, const char* value, std::string& sink, std::string& error) {
    const std::string v = trim(value);
    if (v.empty()) {
        sink.clear();
        return true;
    }
    if (v[0] == '|') {
        if (trim(v.substr(1)).empty()) {
            error = std::string(name) + ": \"|\" needs a command after it, as in |lp -d office";
            return false;
        }
        sink = v;
        return true;
    }
    if (v[0] != '/') {
        error = std::string(name) + ": \"" + v + "\" is neither an absolute host path nor |command";
        return false;
    }
    sink = v;
    return true;
}

bool parseMemory(const std::string& text, uint64_t& bytes, std::string& error) {
    const std::string v = trim(text);
    uint64_t kib = 0;
    bool ok = !v.empty();
    for (char c : v) {
        if (c < '0' || c > '9' || kib > (UINT64_MAX / 1024 - 9) / 10) {
            ok = false;
            break;
        }
        kib = kib * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || kib == 0) {
        error = "QUILLMARK_MEMORY: \"" + v + "\" is not a size in KiB (a whole number from 1 up)";
        return false;
    }
    bytes = kib * 1024;
    return true;
}

}  // namespace

bool readMachineConfig(MachineConfig& config, std::string& error) {
    MachineConfig c;
    error.clear();
    const char* drives = std::getenv("QUILLMARK_DRIVES");
    if (drives && !trim(drives).empty()) {
        if (!parseDrives(drives, c.drives, error)) return false;
    } else {
        c.drives = {DriveMapping{'C', "/", DriveKind::fixed}};
    }
    if (const char* lpt1 = std::getenv("QUILLMARK_LPT1")) {
        if (!parsePrinter("QUILLMARK_LPT1", lpt1, c.lpt1, error)) return false;
    } else if (onPath("lp")) {
        c.lpt1 = "|lp";
    }
    if (const char* lpt2 = std::getenv("QUILLMARK_LPT2")) {
        if (!parsePrinter("QUILLMARK_LPT2", lpt2, c.lpt2, error)) return false;
    }
    if (const char* memory = std::getenv("QUILLMARK_MEMORY")) {
        if (!parseMemory(memory, c.memoryLimitBytes, error)) return false;
    }
    config = std::move(c);
    return true;
}

}  // namespace platform
