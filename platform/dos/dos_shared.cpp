// What an entry of a folder that others may write is on the host, and who else can change the
// way to a folder. The way is checked as cron's helpers check theirs: every folder from the host
// root down, every link on it and every folder its target passes through, so that no component
// can be swapped for a link to somewhere else once the check has passed.
#include "platform/dos/dos_shared.h"
#include <grp.h>
#include <pwd.h>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>

#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/dos_view.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"

namespace dos {

namespace {

// Links followed on one path before it counts as a loop, as the host counts them.
constexpr int linkLimit = 40;

bool trustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool othersMayWrite(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

void pushNames(std::deque<std::string>& pending, const std::string& path) {
    std::deque<std::string> names;
    size_t i = 0;
    while (i < path.size()) {
        const size_t j = path.find('/', i);
        const size_t end = j == std::string::npos ? path.size() : j;
        if (end > i) names.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The host path of the folder, or of the deepest folder above it that exists.
std::string existingHostFolder(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/') && path.size() > 3) path.pop_back();
    for (;;) {
        platform::dosstate::Target t;
        const uint16_t r = platform::dosstate::locate(path.c_str(), t);
        if (r == errNone) return t.exists() ? t.hostPath() : t.hostFolder;
        const size_t cut = path.find_last_of("\\/");
        if (r != errPathNotFound || cut == std::string::npos || cut < 2) return {};
        path.erase(cut == 2 ? 3 : cut);
    }
}

// The first folder, link or file on the host path that someone else can change, or empty.
std::string firstChangeable(const std::string& hostPath) {
    struct stat st;
    if (::lstat("/", &st) != 0 || !trustedOwner(st.st_uid) || othersMayWrite(st)) return "/";
    std::deque<std::string> pending;
    pushNames(pending, hostPath);
    std::string current = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            current = parentOf(current);  // checked on the way down
            continue;
        }
        const std::string next = current == "/" ? "/" + name : current + "/" + name;
        // What is missing or cannot be looked at is made or written by nobody through here.
        if (::lstat(next.c_str(), &st) != 0) return {};
        if (S_ISLNK(st.st_mode)) {
            if (!trustedOwner(st.st_uid) || ++links > linkLimit) return next;
            char target[PATH_MAX];
            const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
            if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return next;
            const std::string to(target, static_cast<size_t>(n));
            if (to[0] == '/') current = "/";
            pushNames(pending, to);
            continue;
        }
        // A file at the end (a configuration) is theirs to rewrite when they own it or may write it.
        if (!S_ISDIR(st.st_mode))
            return S_ISREG(st.st_mode) && (!trustedOwner(st.st_uid) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                       ? next
                       : std::string();
        if (!trustedOwner(st.st_uid) || othersMayWrite(st)) return next;
        current = next;
    }
    return {};
}

}  // namespace

bool isPlainFile(const char* path) {
    platform::dosstate::Target t;
    if (platform::dosstate::locate(path, t) != errNone || !t.exists() || t.isRoot()) return false;
    if (t.hostName != t.comps.back()) return false;
    struct stat st;
    return ::lstat(t.hostPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool othersMayPlant(const char* folder) {
    platform::dosstate::Target t;
    std::string path = folder ? folder : "";
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (platform::dosstate::locate(path.c_str(), t) != errNone || !t.exists()) return false;
    struct stat st;
    // A folder that cannot be looked at holds nothing that could be taken from it.
    if (::stat(t.hostPath().c_str(), &st) != 0) return false;
    return !trustedOwner(st.st_uid) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

FileOwner regularFileOwner(const char* path) {
    platform::dosstate::Target t;
    if (platform::dosstate::locate(path, t) != errNone || !t.exists() || t.isRoot()) return FileOwner::none;
    struct stat st;
    if (::lstat(t.hostPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileOwner::none;
    return st.st_uid == ::geteuid() ? FileOwner::ours : FileOwner::theirs;
}

bool superuser() { return ::geteuid() == 0; }

namespace {

// The owner of the folder that `path` names or lies in, if only that owner (or the superuser)
// can put entries into it.
bool soleWriter(const std::string& folder, uid_t& owner) {
    platform::dosstate::Target t;
    if (platform::dosstate::locate(folder.c_str(), t) != errNone || !t.exists()) return false;
    struct stat st;
    if (::stat(t.hostPath().c_str(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    owner = st.st_uid;
    return true;
}

std::string folderOf(const char* path) {
    std::string folder = path ? path : "";
    const size_t slash = folder.find_last_of("\\/");
    folder.resize(slash == std::string::npos ? 0 : slash == 2 ? 3 : slash);
    return folder;
}

}  // namespace

bool ownerTrusted(uid_t file, const std::string& folder) {
    uid_t owner = 0;
    return trustedOwner(file) || (soleWriter(folder, owner) && file == owner);
}

bool ownersFile(const char* path) {
    platform::dosstate::Target t;
    if (platform::dosstate::locate(path, t) != errNone || !t.exists() || t.isRoot()) return false;
    struct stat st;
    if (::lstat(t.hostPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ownerTrusted(st.st_uid, folderOf(path));
}

void forgetFolderNames(const char* folder) {
    std::string host = hostPath(folder);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (!host.empty()) platform::view::forget(host);
}

bool othersCanChange(const char* folder, std::string& where) {
    const std::string host = existingHostFolder(folder ? folder : "");
    where = host.empty() ? std::string() : firstChangeable(host);
    return !where.empty();
}

}  // namespace dos

namespace dos {

std::string hostUserName(uint32_t uid) {
    struct passwd entry, *found = nullptr;
    std::vector<char> room(16384);
    return getpwuid_r(static_cast<uid_t>(uid), &entry, room.data(), room.size(), &found) == 0 && found != nullptr
               ? std::string(found->pw_name)
               : std::string();
}

std::string hostGroupName(uint32_t gid) {
    struct group entry, *found = nullptr;
    std::vector<char> room(16384);
    return getgrgid_r(static_cast<gid_t>(gid), &entry, room.data(), room.size(), &found) == 0 && found != nullptr
               ? std::string(found->gr_name)
               : std::string();
}

}  // namespace dos
