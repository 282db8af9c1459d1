// The DOS half's shared state: the drive table, and DOS paths located on the host.
#include "platform/dos/detail/dos_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/pc/critical_error.h"
#include "platform/pc/detail/faults.h"
#include "platform/dos/detail/dos_path.h"
#include "platform/dos/dos.h"

namespace platform::dosstate {

namespace {

bool hostFolderExists(const std::string& path) {
    // stat follows links, so a root that is a link to a folder counts as a folder. A failure of
    // the call for whatever reason, a forbidden path included, reads as "not there".
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits a host path below `root` into its names; false when it does not lie below the root.
bool namesBelow(const std::string& root, const std::string& path, std::vector<std::string>& out) {
    out.clear();
    std::string rest;
    if (root == "/") {
        rest = path;
    } else {
        if (path.compare(0, root.size(), root) != 0) return false;
        // Equal leading text is not enough: with the root "/srv/dos" the path "/srv/dosbox" passes
        // the comparison but goes on with "b" instead of a slash, so it lies outside.
        if (path.size() > root.size() && path[root.size()] != '/') return false;
        rest = path.substr(root.size());
    }
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == '/') ++i;
        const size_t j = rest.find('/', i);
        const std::string name = rest.substr(i, j == std::string::npos ? std::string::npos : j - i);
        // ".." is resolved on the names alone, without asking the host: below "/srv" the path
        // "/srv/a/../b" gives just "b", while "/srv/../etc" climbs past the root and fails.
        if (name == "..") {
            if (out.empty()) return false;
            out.pop_back();
        } else if (!name.empty() && name != ".") {
            out.push_back(name);
        }
        i = j == std::string::npos ? rest.size() : j;
    }
    return true;
}

// DOS components of host names below a drive root; false when one is not in the DOS view.
bool dosNamesAlong(const std::string& root, const std::vector<std::string>& hostNames,
                   std::vector<std::string>& dos) {
    dos.clear();
    std::string host = root;
    for (const std::string& name : hostNames) {
        // The error number is not looked at; a folder that cannot be read ends like a name that is
        // not in it. On false, `dos` holds the names found so far, so callers use it only after
        // true.
        int err = 0;
        view::FolderPtr folder = view::cachedFolder(host, err);
        const view::Entry* e = folder ? view::findHost(*folder, name) : nullptr;
        if (!e) {
            folder = view::readFolder(host, err);
            e = folder ? view::findHost(*folder, name) : nullptr;
        }
        if (!e) return false;
        dos.push_back(e->dos);
        host = view::join(host, name);
    }
    return true;
}

// namesBelow relies on roots in this form: with "/srv/" it would look for a slash after the prefix
// of "/srv/a", find "a" and refuse the path. The root "/" itself keeps its slash.
std::string withoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

State& state() {
    static State s;
    return s;
}

void setUpDrives(const MachineConfig& config) {
    State& s = state();
    // Current folders, the lookup trail and drives added by substituteDrive go too, so this
    // belongs before any path is located.
    s = State{};
    for (const DriveMapping& m : config.drives) {
        // Only capital letters index the table. When a letter is given twice, the later mapping
        // replaces the earlier one.
        if (m.letter < 'A' || m.letter > 'Z') continue;
        Drive& d = s.drives[m.letter - 'A'];
        d.mapped = true;
        d.hostRoot = withoutTrailingSlash(m.hostRoot);
        d.kind = m.kind;
    }
    view::forgetAll();

    // The current drive is the one holding the host working directory (the deepest root wins);
    // else the first mapped drive from C:, else A:.
    s.current = 0xFF;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer)) {
        const std::string cwd = buffer;
        size_t best = 0;
        std::vector<std::string> hostNames, dos;
        for (uint8_t i = 0; i < 26; ++i) {
            const Drive& d = s.drives[i];
            if (!d.mapped || !namesBelow(d.hostRoot, cwd, hostNames)) continue;
            // With C: on "/" and D: on "/srv", the working directory "/srv/a" first selects C:
            // (root length 1), then D: (length 4). Of equally long roots the lower letter stays.
            // C: keeps the current folder it was given on the way.
            if (s.current != 0xFF && d.hostRoot.size() <= best) continue;
            if (!dosNamesAlong(d.hostRoot, hostNames, dos)) continue;
            s.current = i;
            best = d.hostRoot.size();
            s.drives[i].cwd = dos;
        }
    }
    if (s.current == 0xFF) {
        for (uint8_t k = 0; k < 26 && s.current == 0xFF; ++k) {
            // Counts C: (2) to Z: (25), then wraps to A: (0) and B: (1).
            const uint8_t i = static_cast<uint8_t>((k + 2) % 26);
            if (s.drives[i].mapped) s.current = i;
        }
    }
    // With no drive mapped the index must still lie within the table. locateOnce then answers
    // errInvalidDrive, because that drive is not mapped.
    if (s.current == 0xFF) s.current = 2;
    // A folder DOS cannot name in its 64 bytes starts at the root instead.
    for (Drive& d : s.drives) {
        // Each name counts with its backslash: five names of 12 characters make 5 * 13 = 65 and
        // are dropped, four make 52 and stay. Only the folder is reset, the current drive is kept.
        size_t length = 0;
        for (const std::string& c : d.cwd) length += c.size() + 1;
        if (length > 64) d.cwd.clear();
    }
}

std::string Target::hostPath() const {
    // At a drive root there is no name to append, hostFolder is the root itself. For a missing
    // entry hostName is empty, so callers test exists() first.
    if (isRoot()) return hostFolder;
    return view::join(hostFolder, hostName);
}

std::string Target::dosFolder() const {
    std::string out{static_cast<char>('A' + drive), ':'};
    const size_t n = pattern.empty() && !comps.empty() ? comps.size() - 1 : comps.size();
    for (size_t i = 0; i < n; ++i) out += "\\" + comps[i];
    if (n == 0) out += "\\";
    return out;
}

std::string Target::dosPath() const {
    std::string out{static_cast<char>('A' + drive), ':'};
    for (const std::string& c : comps) out += "\\" + c;
    if (!pattern.empty()) out += "\\" + pattern;
    if (comps.empty() && pattern.empty()) out += "\\";
    return out;
}

uint16_t dosError(int err) {
    switch (err) {
        case 0: return dos::errNone;
        case ENOENT: return dos::errFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return dos::errPathNotFound;
        case EMFILE:
        case ENFILE: return dos::errTooManyOpenFiles;
        case EXDEV: return dos::errNotSameDevice;
        case ENOMEM: return dos::errInsufficientMemory;
        // Whatever has no closer DOS code, such as a read-only file system or a full disk, reaches
        // the program as access denied.
        default: return dos::errAccessDenied;
    }
}

uint16_t notReadyFaultsAnswered(uint8_t drive) {
    // The fault is asked for again after each Retry, so several in a row each get their own
    // answer. The host root is not looked at here; locate does that after a miss.
    while (faults::driveNotReadyFault(static_cast<char>('A' + drive))) {
        if (detail::raiseCriticalError(drive, dos::critical::notReady, false) != dos::criticalRetry) return dos::errNotReady;
    }
    return dos::errNone;
}

uint16_t waitDriveReady(uint8_t drive) {
    const Drive& d = state().drives[drive];
    while (faults::driveNotReadyFault(static_cast<char>('A' + drive)) || !hostFolderExists(d.hostRoot)) {
        if (detail::raiseCriticalError(drive, dos::critical::notReady, false) != dos::criticalRetry) return dos::errNotReady;
        view::forgetAll();  // what comes back may not be what was cached
    }
    return dos::errNone;
}

bool isFolder(const Target& t) {
    if (t.isRoot() || t.kind == view::Kind::directory) return true;
    // These kinds are settled without a host call. What remains, such as a link, is decided by
    // what it leads to.
    if (t.hostName.empty() || t.kind == view::Kind::file || t.kind == view::Kind::other) return false;
    struct stat st;
    return ::stat(t.hostPath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
uint16_t locateOnce(const char* dosPath, Target& t, bool asPattern, bool fresh);
}

// The drive's host root is checked only when a lookup fails, so that a walk costs no extra call
// per folder; an injected not-ready fault is checked every time.
uint16_t locate(const char* dosPath, Target& t, bool asPattern, bool fresh) {
    for (;;) {
        uint16_t r = locateOnce(dosPath, t, asPattern, fresh);
        // Looking again cannot help here: the drive is not in the table, or the user has already
        // declined to retry.
        if (r == dos::errInvalidDrive || r == dos::errNotReady) return r;
        // A missing last name is errNone without exists(), which lets a caller create it, but it
        // still goes through the second look below before it is believed.
        if (r == dos::errNone && (asPattern || t.exists())) return r;
        // A miss may come from names cached before others changed the folders: look again.
        if (!fresh) {
            r = locateOnce(dosPath, t, asPattern, true);
            if (r == dos::errInvalidDrive || r == dos::errNotReady) return r;
            if (r == dos::errNone && (asPattern || t.exists())) return r;
        }
        const Drive& d = state().drives[t.drive];
        // The root is there, so the miss is real and the result of the last lookup stands.
        // Otherwise the whole drive is gone, and Retry starts over with an empty cache.
        if (hostFolderExists(d.hostRoot)) return r;
        if (detail::raiseCriticalError(t.drive, dos::critical::notReady, false) != dos::criticalRetry) return dos::errNotReady;
        view::forgetAll();
    }
}

namespace {

// Host folder of the first `folders` components, along the trail of the last lookup where it
// matches; a name the cache does not know reads the folder again.
uint16_t walkFolders(uint8_t drive, const std::vector<std::string>& comps, size_t folders, bool fresh,
                     std::string& host) {
    LookupTrail& last = state().trail;
    if (fresh || last.drive != drive || last.generation != view::generation()) {
        last.comps.clear();
        last.hosts.clear();
    }
    // hosts[i] is the host path of the first i + 1 components. After a walk to \A\B\C, one to
    // \A\B\D keeps two entries, starts at hosts[1] and looks up D alone. The trail is cut to the
    // shared part before new folders are appended, so both lists stay equally long.
    size_t known = 0;
    while (known < folders && known < last.comps.size() && last.comps[known] == comps[known]) ++known;
    last.comps.resize(known);
    last.hosts.resize(known);
    last.drive = drive;
    last.generation = view::generation();
    host = known ? last.hosts[known - 1] : state().drives[drive].hostRoot;
    for (size_t i = known; i < folders; ++i) {
        int err = 0;
        view::FolderPtr folder = fresh ? nullptr : view::cachedFolder(host, err);
        const view::Entry* e = folder ? view::findDos(*folder, comps[i]) : nullptr;
        if (!e) {
            folder = view::readFolder(host, err);
            e = folder ? view::findDos(*folder, comps[i]) : nullptr;
        }
        if (!e) return dos::errPathNotFound;
        const std::string next = view::join(host, e->host);
        // A link is followed and accepted when it leads to a folder; plain files and other kinds
        // are refused without asking the host.
        if (e->kind != view::Kind::directory) {
            struct stat st;
            if (e->kind == view::Kind::file || e->kind == view::Kind::other || ::stat(next.c_str(), &st) != 0 ||
                !S_ISDIR(st.st_mode))
                return dos::errPathNotFound;
        }
        host = next;
        last.comps.push_back(comps[i]);
        last.hosts.push_back(host);
    }
    // Reading folders in the loop may have moved the generation. Without noting it again, the next
    // call would throw away the trail just built.
    last.generation = view::generation();
    return dos::errNone;
}

uint16_t locateOnce(const char* dosPath, Target& t, bool asPattern, bool fresh) {
    t = Target{};
    if (!dosPath) return dos::errPathNotFound;
    std::string_view p(dosPath);
    const State& s = state();
    uint8_t drive = s.current;
    if (!dospath::takeDrive(p, drive) || !s.drives[drive].mapped) return dos::errInvalidDrive;
    const Drive& d = s.drives[drive];
    // Set before the steps that can fail, since locate uses it to find the drive's root after a
    // miss.
    t.drive = drive;
    if (const uint16_t r = notReadyFaultsAnswered(drive)) return r;

    dospath::Parsed parsed;
    if (const uint16_t r = dospath::parse(p, d.cwd, asPattern, parsed)) return r;
    t.pattern = std::move(parsed.pattern);
    // For \A\B\X.TXT two of three components are walked and the last is looked up separately
    // below. With a pattern every component is a folder. The test for an empty list keeps size() -
    // 1 from wrapping round at the root.
    const size_t folders = (asPattern || parsed.comps.empty()) ? parsed.comps.size() : parsed.comps.size() - 1;
    std::string host;
    if (const uint16_t r = walkFolders(drive, parsed.comps, folders, fresh, host)) return r;
    t.comps = std::move(parsed.comps);
    t.hostFolder = host;
    if (asPattern || t.comps.empty()) {
        if (t.comps.empty() && !asPattern) t.kind = view::Kind::directory;
        return dos::errNone;
    }

    // The last name: a cached hit is checked on the host, a miss reads the folder again, so that
    // files made or removed by others are seen.
    const std::string& name = t.comps.back();
    int err = 0;
    view::FolderPtr folder = view::cachedFolder(host, err);
    const view::Entry* e = folder ? view::findDos(*folder, name) : nullptr;
    struct stat st;
    // The link itself is examined, so one whose target is missing still counts as an entry. After
    // a new read `e` must be looked up again, as it pointed into the old listing.
    if (!e || ::fstatat(AT_FDCWD, view::join(host, e->host).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        folder = view::readFolder(host, err);
        if (!folder) return dos::errPathNotFound;
        e = view::findDos(*folder, name);
    }
    // When the name is not found, hostName stays empty while hostFolder and comps are filled in:
    // enough for a caller to make the file there.
    if (e) {
        t.hostName = e->host;
        t.kind = e->kind;
    }
    return dos::errNone;
}

}  // namespace

std::string dosPathOfHost(const std::string& hostPath, bool substitutes) {
    const State& s = state();
    int best = -1;
    std::vector<std::string> hostNames, dos, bestDos;
    for (int i = 0; i < 26; ++i) {
        const Drive& d = s.drives[i];
        if (!d.mapped || (!substitutes && d.kind == DriveKind::substitute)) continue;
        if (!namesBelow(d.hostRoot, hostPath, hostNames)) continue;
        // Compared before the names are looked up, which saves reading folders for a drive that
        // could not win. A deeper root with a name the DOS view lacks is passed over, so a
        // shallower drive can still supply the path.
        if (best >= 0 && d.hostRoot.size() <= s.drives[best].hostRoot.size()) continue;
        if (!dosNamesAlong(d.hostRoot, hostNames, dos)) continue;
        best = i;
        bestDos = dos;
    }
    if (best < 0) return {};
    std::string out{static_cast<char>('A' + best), ':'};
    for (const std::string& c : bestDos) out += "\\" + c;
    if (bestDos.empty()) out += "\\";
    return out;
}

bool substituteDrive(const std::string& hostFolder) {
    // Searches from Z: down and takes the first free letter; false means all 26 are mapped. It
    // does not check whether the folder already lies on a drive, so a second call for it takes
    // another letter.
    for (int i = 25; i >= 0; --i) {
        Drive& d = state().drives[i];
        if (d.mapped) continue;
        d.mapped = true;
        d.hostRoot = withoutTrailingSlash(hostFolder);
        d.kind = DriveKind::substitute;
        return true;
    }
    return false;
}

}  // namespace platform::dosstate
