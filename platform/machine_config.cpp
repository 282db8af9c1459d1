// The machine configuration from the environment: drive map, printer sinks, memory limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/machine.h"

namespace platform {

namespace {

// Turns the QUILLMARK_ environment variables into a MachineConfig. readMachineConfig() fills a
// local configuration through one parser per kind of setting; each parser returns false with a
// one-line error that names the variable, and the first bad setting ends the reading. The caller's
// configuration is replaced only when everything was good. Without settings the whole host tree is
// drive C:, and the first printer goes to lp if that program is found.
const char* const drivesForm = "expected L=HOSTDIR[,fixed|removable|remote];... as in C=/;D=/media/usb,removable";

// Joins message parts by appending (GCC 12 misreports chains of + on strings at -O3).
std::string message(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

// Strips spaces and tabs at both ends only; a text of nothing else becomes empty, which the
// callers take as "no value".
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Looks through PATH in order, as a shell does, for a regular file that may be executed.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t i = 0;
    // The <= lets a trailing colon yield its empty last entry: for "/bin:" the second round starts
    // at 5, the text's size, and the third at 6 ends the loop.
    while (i <= dirs.size()) {
        size_t j = dirs.find(':', i);
        if (j == std::string::npos) j = dirs.size();
        // An empty entry in PATH stands for the current folder.
        std::string candidate = j > i ? dirs.substr(i, j - i) : std::string(1, '.');
        candidate.push_back('/');
        candidate.append(program);
        struct stat st;
        // Folders usually carry the execute permission as well, so access() alone would accept a
        // folder of that name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        i = j + 1;
    }
    return false;
}

// Reads items separated by semicolons. On failure `drives` may hold the items read so far, so the
// caller must discard it.
bool parseDrives(const std::string& text, std::vector<DriveMapping>& drives, std::string& error) {
    drives.clear();
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(';', i);
        if (j == std::string::npos) j = text.size();
        const std::string item = trim(text.substr(i, j - i));
        i = j + 1;
        // Empty items are skipped, which allows a semicolon at the end.
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        // The '=' must be the second character: "c=/" gives C, while "CD=/" gives the null
        // character and fails the range test below.
        const char letter = eq == 1 ? ascii::upper(item[0]) : '\0';
        if (letter < 'A' || letter > 'Z') {
            error = message({"QUILLMARK_DRIVES: \"", item, "\" does not start with a drive letter and '=' (", drivesForm, ")"});
            return false;
        }
        std::string host = item.substr(2);
        DriveKind kind = DriveKind::fixed;
        // The last comma splits off the kind, so a folder with a comma in its name needs its kind
        // written out: "D=/a,b,fixed" maps /a,b, but "D=/a,b" is refused for the unknown kind "b".
        const size_t comma = host.rfind(',');
        if (comma != std::string::npos) {
            const std::string word = trim(host.substr(comma + 1));
            if (word == "fixed") kind = DriveKind::fixed;
            else if (word == "removable") kind = DriveKind::removable;
            else if (word == "remote") kind = DriveKind::remote;
            else {
                error = message({"QUILLMARK_DRIVES: drive ", std::string_view(&letter, 1), ": has the unknown kind \"", word, "\" (fixed, removable or remote)"});
                return false;
            }
            host = trim(host.substr(0, comma));
        }
        if (host.empty() || host[0] != '/') {
            error = message({"QUILLMARK_DRIVES: drive ", std::string_view(&letter, 1), ": needs an absolute host folder, not \"", host, "\""});
            return false;
        }
        while (host.size() > 1 && host.back() == '/') host.pop_back();
        // Letters are in upper case by now, so "c=/;C=/tmp" counts as mapping C twice.
        for (const DriveMapping& d : drives) {
            if (d.letter == letter) {
                error = message({"QUILLMARK_DRIVES: drive ", std::string_view(&letter, 1), ": is mapped twice"});
                return false;
            }
        }
        drives.push_back(DriveMapping{letter, host, kind});
    }
    // Reached by a text such as ";", which is not blank but holds no item.
    if (drives.empty()) {
        error = message({std::string("QUILLMARK_DRIVES: no drive is mapped ("), drivesForm, ")"});
        return false;
    }
    return true;
}

// A sink is empty for none, "|command" for a pipe, or an absolute host path. A blank value clears
// the sink and is no error.
bool parsePrinter(const char* name, const char* value, std::string& sink, std::string& error) {
    const std::string v = trim(value);
    if (v.empty()) {
        sink.clear();
        return true;
    }
    if (v[0] == '|') {
        if (trim(v.substr(1)).empty()) {
            error = message({std::string_view(name), ": \"|\" needs a command after it, as in |lp -d office"});
            return false;
        }
        // The bar stays in the sink, since it alone tells a command from a path.
        sink = v;
        return true;
    }
    if (v[0] != '/') {
        error = message({std::string_view(name), ": \"", v, "\" is neither an absolute host path nor |command"});
        return false;
    }
    sink = v;
    return true;
}

// Takes decimal digits only, so a sign, a fraction or a unit is refused; "640" gives 655360 bytes.
bool parseMemory(const std::string& text, uint64_t& bytes, std::string& error) {
    const std::string v = trim(text);
    uint64_t kib = 0;
    bool ok = !v.empty();
    for (char c : v) {
        // Tested before each digit is added: a kib within this bound, times 10 plus 9, is still at
        // most UINT64_MAX / 1024, so neither this sum nor the later product with 1024 can
        // overflow.
        if (c < '0' || c > '9' || kib > (UINT64_MAX / 1024 - 9) / 10) {
            ok = false;
            break;
        }
        kib = kib * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || kib == 0) {
        error = message({"QUILLMARK_MEMORY: \"", v, "\" is not a size in KiB (a whole number from 1 up)"});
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
    // A blank drive map counts as unset and gets the default.
    if (drives && !trim(drives).empty()) {
        if (!parseDrives(drives, c.drives, error)) return false;
    } else {
        c.drives = {DriveMapping{'C', "/", DriveKind::fixed}};
    }
    // Setting the variable at all, even to blank, keeps the lp default away; this is how the first
    // printer is turned off.
    if (const char* lpt1 = std::getenv("QUILLMARK_LPT1")) {
        if (!parsePrinter("QUILLMARK_LPT1", lpt1, c.lpt1, error)) return false;
    } else if (onPath("lp")) {
        c.lpt1 = "|lp";
    }
    if (const char* lpt2 = std::getenv("QUILLMARK_LPT2")) {
        if (!parsePrinter("QUILLMARK_LPT2", lpt2, c.lpt2, error)) return false;
    }
    // A variable that is set but blank is an error here, as parseMemory() needs at least one
    // digit.
    if (const char* memory = std::getenv("QUILLMARK_MEMORY")) {
        if (!parseMemory(memory, c.memoryLimitBytes, error)) return false;
    }
    config = std::move(c);
    return true;
}

}  // namespace platform
