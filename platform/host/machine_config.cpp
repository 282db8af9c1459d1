// The machine configuration from the environment: drive map, printer sinks, memory limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/ascii.h"
#include "platform/host/detail/pseudo_mounts.h"
#include "platform/host/detail/seal_key.h"
#include "platform/host/machine_config.h"
#include "platform/host/sha256.h"

namespace platform {

namespace {

const char* const drivesForm = "expected L=HOSTDIR[,fixed|removable|remote];... as in C=/;D=/media/usb,removable";

// Joins message parts by appending (GCC 12 misreports chains of + on strings at -O3).
std::string message(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

// The user's text as a message quotes it: bytes that would break the one line become "?".
std::string shown(std::string_view text) {
    std::string out(text);
    // The cast to unsigned keeps bytes above 7Fh, as in UTF-8 names; as negative chars they would
    // count as control characters.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// An absolute host folder in canonical form: symbolic links, ".", ".." and repeated slashes
// resolved, so that the pseudo file systems below it are found by their mount points. A folder
// that does not exist (a removable drive not inserted) is only tidied.
std::string canonicalFolder(const std::string& path) {
    char resolved[PATH_MAX];
    // Any failure of realpath, not only a missing folder, leads to the purely textual tidying
    // below, which cannot resolve links: "/media//usb/../disk/" becomes "/media/disk".
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    std::vector<std::string> names;
    size_t i = 0;
    while (i < path.size()) {
        const size_t j = std::min(path.find('/', i), path.size());
        const std::string name = path.substr(i, j - i);
        // ".." at the root stays at the root, as the kernel has it.
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& name : names) out += "/" + name;
    return out.empty() ? "/" : out;
}

// Text of nothing but blanks and tabs gives an empty string, which the callers test to treat a
// blank setting like an empty one.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Looks for the program as a shell would, without running it. An unset PATH finds nothing.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t i = 0;
    // The bound includes the end of the text, so that an empty last entry is seen too. An empty
    // entry stands for the current folder: ":/usr/bin" tries "./" first.
    while (i <= dirs.size()) {
        size_t j = dirs.find(':', i);
        if (j == std::string::npos) j = dirs.size();
        std::string candidate = j > i ? dirs.substr(i, j - i) : std::string(1, '.');
        candidate.push_back('/');
        candidate.append(program);
        // The test for a regular file is needed because a folder can also pass the X_OK test.
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        i = j + 1;
    }
    return false;
}

// Checks each item in full before adding it, so the first bad one ends the parse with its message
// in `error`. `drives` may then hold the items before it; the caller parses into a configuration
// that it drops on failure.
bool parseDrives(const std::string& text, std::vector<DriveMapping>& drives, std::string& error) {
    drives.clear();
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(';', i);
        if (j == std::string::npos) j = text.size();
        const std::string item = trim(text.substr(i, j - i));
        i = j + 1;
        // Empty items are skipped, so a trailing or doubled ";" does no harm.
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        // The "=" has to be the second character. Otherwise the letter becomes NUL, which fails
        // the range test below, so one message covers both mistakes.
        const char letter = eq == 1 ? ascii::upper(item[0]) : '\0';
        if (letter < 'A' || letter > 'Z') {
            error = message({"QUILLMARK_DRIVES: \"", shown(item), "\" does not start with a drive letter and '=' (", drivesForm, ")"});
            return false;
        }
        std::string host = item.substr(2);
        DriveKind kind = DriveKind::fixed;
        // The last comma starts the kind, so a folder with a comma in its name needs its kind
        // spelled out: "D=/a,b" fails on the kind "b", while "D=/a,b,fixed" maps /a,b.
        const size_t comma = host.rfind(',');
        if (comma != std::string::npos) {
            const std::string word = trim(host.substr(comma + 1));
            if (word == "fixed") kind = DriveKind::fixed;
            else if (word == "removable") kind = DriveKind::removable;
            else if (word == "remote") kind = DriveKind::remote;
            else {
                error = message({"QUILLMARK_DRIVES: drive ", std::string_view(&letter, 1), ": has the unknown kind \"", shown(word), "\" (fixed, removable or remote)"});
                return false;
            }
            host = trim(host.substr(0, comma));
        }
        if (host.empty() || host[0] != '/') {
            error = message({"QUILLMARK_DRIVES: drive ", std::string_view(&letter, 1), ": needs an absolute host folder, not \"", shown(host), "\""});
            return false;
        }
        host = canonicalFolder(host);
        // Only a drive that may be taken out can be missing.
        struct stat st;
        // `st` is filled only when stat succeeds, so the tests below look at `missing` before they
        // read it.
        const bool missing = ::stat(host.c_str(), &st) != 0;
        // Removable and remote drives pass here even while their folder is absent.
        if (kind == DriveKind::fixed && (missing || !S_ISDIR(st.st_mode))) {
            error = message({"QUILLMARK_DRIVES: fixed drive ", std::string_view(&letter, 1), ": is mapped to ",
                             shown(host), missing ? ", which does not exist" : ", which is not a folder",
                             " (map it to a folder, or mark it removable)"});
            return false;
        }
        // The view leaves pseudo file systems out of every drive, so one cannot be a drive.
        if (!missing && S_ISDIR(st.st_mode) && (mounts::isPseudoDevice(st.st_dev) || mounts::isPseudoFileSystem(host))) {
            error = message({"QUILLMARK_DRIVES: drive ", std::string_view(&letter, 1), ": is mapped to ", shown(host),
                             ", which is on a kernel pseudo file system, never part of a drive (map it to a folder on a disk)"});
            return false;
        }
        // The letter is already upper-case, so "c=/a;C=/b" counts as mapped twice. Two letters may
        // share one folder.
        for (const DriveMapping& d : drives) {
            if (d.letter == letter) {
                error = message({"QUILLMARK_DRIVES: drive ", std::string_view(&letter, 1), ": is mapped twice"});
                return false;
            }
        }
        drives.push_back(DriveMapping{letter, host, kind});
    }
    // Reached with an empty list when the text holds only separators and blanks, such as ";".
    if (drives.empty()) {
        error = message({std::string("QUILLMARK_DRIVES: no drive is mapped ("), drivesForm, ")"});
        return false;
    }
    return true;
}

// `value` must not be null. The sink keeps its first character, which tells the two sorts apart:
// "|" for a command, "/" for a host path. Neither the command nor the path is tried here.
bool parsePrinter(const char* name, const char* value, std::string& sink, std::string& error) {
    const std::string v = trim(value);
    // A variable set to nothing clears the sink. For LPT1 this differs from leaving it unset,
    // which lets the caller fall back to lp.
    if (v.empty()) {
        sink.clear();
        return true;
    }
    if (v[0] == '|') {
        if (trim(v.substr(1)).empty()) {
            error = message({std::string_view(name), ": \"|\" needs a command after it, as in |lp -d office"});
            return false;
        }
        sink = v;
        return true;
    }
    if (v[0] != '/') {
        error = message({std::string_view(name), ": \"", shown(v), "\" is neither an absolute host path nor |command"});
        return false;
    }
    sink = v;
    return true;
}

// Takes digits only, so "64K" and "-1" are refused. "640" gives 640 KiB, stored as 655360 bytes.
bool parseMemory(const std::string& text, uint64_t& bytes, std::string& error) {
    const std::string v = trim(text);
    uint64_t kib = 0;
    bool ok = !v.empty();
    for (char c : v) {
        // The limit is tested before the next digit goes in: a `kib` that passes gives at most
        // UINT64_MAX / 1024 after times ten plus nine, so neither this step nor the final
        // multiplication by 1024 can overflow.
        if (c < '0' || c > '9' || kib > (UINT64_MAX / 1024 - 9) / 10) {
            ok = false;
            break;
        }
        kib = kib * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || kib == 0) {
        error = message({"QUILLMARK_MEMORY: \"", shown(v), "\" is not a size in KiB (a whole number from 1 up)"});
        return false;
    }
    bytes = kib * 1024;
    return true;
}

// A null, empty or blank value means classic. The words are compared exactly, so "Host" is
// refused, and `layout` is left alone on failure.
bool parseReportLayout(const char* value, ReportLayout& layout, std::string& error) {
    const std::string v = value == nullptr ? std::string() : trim(value);
    if (v.empty() || v == "classic") {
        layout = ReportLayout::classic;
    } else if (v == "host") {
        layout = ReportLayout::host;
    } else {
        error = message({"QUILLMARK_REPORT: \"", shown(v), "\" is no report layout (classic or host)"});
        return false;
    }
    return true;
}

bool parseHash(const char* value, bool& on, std::string& error) {
    const std::string v = value == nullptr ? std::string() : trim(value);
    // Set before the verdict, so `on` is false for an unknown word as well as for "none" and an
    // empty value.
    on = v == "sha256";
    if (v.empty() || v == "none" || on) return true;
    error = message({"QUILLMARK_HASH: \"", shown(v), "\" is no content hash (sha256 or none)"});
    return false;
}

// The size message in readKey spells out both numbers, so it has to change together with them.
constexpr size_t minKeyBytes = 32, maxKeyBytes = 4096;

// The key file named by QUILLMARK_KEY, read whole into `key`. Anyone who may replace or read it
// could forge seals, so only the running user's own private file is taken.
bool readKey(const std::string& path, std::vector<uint8_t>& key, std::string& error) {
    const std::string named = message({"QUILLMARK_KEY: ", shown(path)});
    if (path[0] != '/') {
        error = message({"QUILLMARK_KEY: \"", shown(path), "\" is no absolute host path"});
        return false;
    }
    int fd;
    // O_NOFOLLOW makes a link as the last path component fail with ELOOP, which gets its own
    // message below. O_NONBLOCK keeps the open from waiting on a FIFO, and O_CLOEXEC keeps the
    // descriptor from programs started later.
    do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = message({named, errno == ELOOP ? " is a symbolic link; name the key file itself"
                                               : errno == ENOENT ? " does not exist" : " cannot be opened: ",
                         errno == ELOOP || errno == ENOENT ? "" : std::strerror(errno)});
        return false;
    }
    struct stat st;
    std::string fault;
    // The checks use the open descriptor, not the path, so they concern the very file that is read
    // even if the path is renamed meanwhile. The first fault found is the one reported, and the
    // size limit comes before the buffer is sized by it.
    if (::fstat(fd, &st) != 0) fault = " cannot be looked at";
    else if (!S_ISREG(st.st_mode)) fault = " is not a regular file";
    else if (st.st_uid != ::geteuid()) fault = " is not owned by the running user";
    else if ((st.st_mode & 077) != 0) fault = " may be read or written by others than its owner (make it mode 400 or 600)";
    else if (st.st_size < static_cast<off_t>(minKeyBytes) || st.st_size > static_cast<off_t>(maxKeyBytes))
        fault = " holds " + std::to_string(st.st_size) + " bytes; a key holds 32 to 4096";
    if (fault.empty()) {
        key.resize(static_cast<size_t>(st.st_size));
        size_t have = 0;
        // A read may return less than asked, so it goes on until the buffer is full. An early end,
        // as when the file shrinks after fstat, leaves `have` short and counts as a fault.
        while (have < key.size()) {
            const ssize_t n = ::read(fd, key.data() + have, key.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        if (have != key.size()) fault = " could not be read in full";
    }
    ::close(fd);
    if (fault.empty()) return true;
    // A key read in part is wiped before the failure is returned. The writes go through a volatile
    // pointer because the compiler could drop plain stores to a buffer that is not read again.
    // Faults found before the read leave nothing to wipe.
    volatile uint8_t* read = key.data();
    for (size_t i = 0; i < key.size(); ++i) read[i] = 0;
    error = named + fault;
    return false;
}

}  // namespace

// Reads the environment afresh on each call and drops the message: an unknown value simply counts
// as off here, while readMachineConfig refuses it.
bool hashSetting() {
    bool on = false;
    std::string error;
    return parseHash(std::getenv("QUILLMARK_HASH"), on, error) && on;
}

ReportLayout reportLayoutSetting() {
    ReportLayout layout = ReportLayout::classic;
    std::string error;
    // A bad value falls back to classic; the error text is for readMachineConfig to report.
    return parseReportLayout(std::getenv("QUILLMARK_REPORT"), layout, error) ? layout : ReportLayout::classic;
}

namespace {
std::string excludeFileRead;
}  // namespace

// Empty until readMachineConfig has succeeded with an exclude file set. The reference is to the
// stored string itself, so a later successful read changes what it shows.
const std::string& excludeFileSetting() { return excludeFileRead; }

// Gathers everything in a local copy and stops at the first bad setting with its message in
// `error`. The caller's `config`, the seal key and the exclude file change only after every
// setting has passed.
bool readMachineConfig(MachineConfig& config, std::string& error) {
    MachineConfig c;
    error.clear();
    const char* drives = std::getenv("QUILLMARK_DRIVES");
    if (drives && !trim(drives).empty()) {
        // Has to come before parseDrives, which asks whether a folder lies on a pseudo file
        // system.
        mounts::loadPseudoMounts();
        if (!parseDrives(drives, c.drives, error)) return false;
    } else {
        // An unset or blank map gives a single fixed drive, C:, at the host's root.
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
    // Unlike the other settings, a memory variable that is set but blank is an error; only leaving
    // it unset keeps the default limit.
    if (const char* memory = std::getenv("QUILLMARK_MEMORY")) {
        if (!parseMemory(memory, c.memoryLimitBytes, error)) return false;
    }
    if (!parseReportLayout(std::getenv("QUILLMARK_REPORT"), c.reportLayout, error)) return false;
    if (!parseHash(std::getenv("QUILLMARK_HASH"), c.hashContents, error)) return false;
    if (const char* exclude = std::getenv("QUILLMARK_EXCLUDE"); exclude && !trim(exclude).empty()) {
        c.excludeFile = trim(exclude);
        // Only the form of the path is checked here, not whether the file exists.
        if (c.excludeFile[0] != '/') {
            error = message({"QUILLMARK_EXCLUDE: \"", shown(c.excludeFile), "\" is no absolute host path"});
            return false;
        }
    }
    std::vector<uint8_t> key;
    if (const char* keyFile = std::getenv("QUILLMARK_KEY"); keyFile && !trim(keyFile).empty()) {
        c.keyFile = trim(keyFile);
        if (!readKey(c.keyFile, key, error)) return false;
        // The library is asked for only when a key is named, so a run without a key does not
        // depend on it.
        if (!cryptoAvailable()) {
            error = "QUILLMARK_KEY: libcrypto.so.3 cannot be loaded to seal with the key (Debian package libssl3)";
            return false;
        }
    }
    // Called without a key file too: the empty vector then clears a key kept by an earlier read.
    detail::keepSealKey(std::move(key));
    // Must be copied before the next line moves `c` away.
    excludeFileRead = c.excludeFile;
    config = std::move(c);
    return true;
}

}  // namespace platform
