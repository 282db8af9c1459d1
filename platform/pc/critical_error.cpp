// The INT 24h vector and the faults that tests inject into the DOS calls.
#include "platform/pc/critical_error.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/ascii.h"
#include "platform/pc/detail/faults.h"

namespace dos {

namespace {
// Holds the one critical error handler and the table of injected faults, both for the whole
// process. Tests fill the table through the setters, and the query functions answer from it. DOS
// paths are brought to one form by upperPath() before they are stored or compared, so case and the
// kind of slash do not matter. For writes, writeAllowance() says how many bytes may pass and
// consumeWrite() then charges the bytes to the limits. clearAll() empties the table but leaves the
// handler installed.
CriticalErrorHandler& installed() {
    static CriticalErrorHandler h = nullptr;
    return h;
}
}  // namespace

void setCriticalErrorHandler(CriticalErrorHandler handler) { installed() = handler; }

}  // namespace dos

namespace platform::detail {

// With no handler the answer is fail, and any answer other than retry is turned into fail, so
// callers have just two cases to treat.
uint8_t raiseCriticalError(uint8_t drive, uint8_t code, bool device) {
    dos::CriticalErrorHandler h = dos::installed();
    if (!h) return dos::criticalFail;
    return h(drive, code, device) == dos::criticalRetry ? dos::criticalRetry : dos::criticalFail;
}

}  // namespace platform::detail

namespace platform::faults {

namespace {

// "c:/docs/" becomes "C:\DOCS". Trailing backslashes go only while more than three characters are
// left, so the root "C:\" keeps its own.
std::string upperPath(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        c = ascii::upper(c);
        if (c == '/') c = '\\';
    }
    while (out.size() > 3 && out.back() == '\\') out.pop_back();
    return out;
}

// Is `path` the folder or file `prefix` or below it? An empty prefix holds for every path.
bool under(const std::string& prefix, const std::string& path) {
    // The prefix must already be in upperPath() form; only the path is converted here.
    if (prefix.empty()) return true;
    const std::string p = upperPath(path);
    if (p.compare(0, prefix.size(), prefix) != 0) return false;
    return p.size() == prefix.size() || prefix.back() == '\\' || p[prefix.size()] == '\\';
}

// A byte budget shared by all writes under the prefix. Once used up it stays at 0 and goes on
// refusing until it is replaced or cleared.
struct WriteLimit {
    std::string prefix;
    uint64_t remaining;
    bool ioError;
};

// Strikes once; a countdown of 0 marks an entry that is spent and is passed over from then on.
struct FailingWrite {
    std::string prefix;
    uint32_t countdown;  // writes under the prefix until the failing one
    bool ioError;
};

struct Faults {
    std::string notReady;  // drive letters
    std::vector<WriteLimit> writeLimits;
    std::vector<FailingWrite> failingWrites;
    std::vector<std::string> unreadable;
    std::vector<std::string> readFaults;
    std::vector<std::string> readOnly;
    std::vector<std::string> unreadableContent;  // host names
    bool recording = false;
    std::vector<uint32_t> writes;
};

Faults& faults() {
    static Faults f;
    return f;
}

// Erasing first keeps a path from being listed twice, so one call with `on` false is enough to
// remove it.
void setIn(std::vector<std::string>& list, const std::string& path, bool on) {
    const std::string p = upperPath(path);
    list.erase(std::remove(list.begin(), list.end(), p), list.end());
    if (on) list.push_back(p);
}

}  // namespace

void setDriveNotReady(char driveLetter, bool notReady) {
    const char d = ascii::upper(driveLetter);
    std::string& s = faults().notReady;
    s.erase(std::remove(s.begin(), s.end(), d), s.end());
    if (notReady) s.push_back(d);
}

void limitWrites(const std::string& dosPathPrefix, uint64_t bytesAccepted, bool ioError) {
    auto& limits = faults().writeLimits;
    const std::string p = upperPath(dosPathPrefix);
    // A new limit for the same prefix replaces the old one and its used-up budget; limits for
    // folders above or below it stay in force.
    limits.erase(std::remove_if(limits.begin(), limits.end(), [&](const WriteLimit& l) { return l.prefix == p; }),
                 limits.end());
    limits.push_back(WriteLimit{p, bytesAccepted, ioError});
}

void failWrite(const std::string& dosPathPrefix, uint32_t nth, bool ioError) {
    // Entries add up, even for one prefix: nth 1 and nth 3 make the first and the third write
    // fail. An nth of 0 would be a spent entry, so it is not stored.
    if (nth > 0) faults().failingWrites.push_back(FailingWrite{upperPath(dosPathPrefix), nth, ioError});
}

void setUnreadable(const std::string& dosPath, bool unreadable) { setIn(faults().unreadable, dosPath, unreadable); }

void setReadFault(const std::string& dosFolder, bool failing) { setIn(faults().readFaults, dosFolder, failing); }

void setReadOnlyFolder(const std::string& dosPathPrefix, bool readOnly) {
    setIn(faults().readOnly, dosPathPrefix, readOnly);
}

// Host names are kept and compared exactly as given, since case matters in them.
void setContentUnreadable(const std::string& hostName, bool unreadable) {
    std::vector<std::string>& names = faults().unreadableContent;
    std::erase(names, hostName);
    if (unreadable) names.push_back(hostName);
}

// Also stops the recording and drops the sizes recorded so far.
void clearAll() { faults() = Faults{}; }

// Expects the letter in upper case, the form in which setDriveNotReady() stores it.
bool driveNotReadyFault(char driveLetter) { return faults().notReady.find(driveLetter) != std::string::npos; }

// UINT64_MAX means no fault applies. The result may be larger than `count`, so the caller has to
// compare the two. Each call counts as one write for the countdowns, so ask just once per write.
uint64_t writeAllowance(const std::string& dosPath, uint32_t count, bool& ioError) {
    uint64_t allowance = UINT64_MAX;
    ioError = false;
    for (FailingWrite& w : faults().failingWrites) {
        // The order matters: the countdown drops only for a live entry whose prefix covers the
        // path, and the entry strikes when it reaches 0.
        if (w.countdown == 0 || !under(w.prefix, dosPath) || --w.countdown != 0) continue;
        // An I/O error lets nothing through; otherwise half is accepted, so a write of 100 bytes
        // stops after 50.
        allowance = w.ioError ? 0 : count / 2;
        ioError = w.ioError;
    }
    for (const WriteLimit& l : faults().writeLimits) {
        // The tightest limit wins and brings its own kind of error: with 50 bytes allowed so far,
        // a limit with 30 left lowers it to 30, while one with 80 left changes nothing.
        if (!under(l.prefix, dosPath) || l.remaining >= allowance) continue;
        allowance = l.remaining;
        ioError = l.ioError;
    }
    return allowance;
}

void recordWrites() { faults().recording = true; }

const std::vector<uint32_t>& recordedWrites() { return faults().writes; }

void consumeWrite(const std::string& dosPath, uint64_t bytes) {
    if (faults().recording) faults().writes.push_back(static_cast<uint32_t>(bytes));
    // Every limit covering the path is charged. Taking at most what remains keeps the unsigned
    // count from wrapping: 10 left and 25 written leaves 0.
    for (WriteLimit& l : faults().writeLimits)
        if (under(l.prefix, dosPath)) l.remaining -= std::min(l.remaining, bytes);
}

bool folderFaultsSet() { return !faults().unreadable.empty() || !faults().readFaults.empty(); }

// Matches this very folder only, not those below it, unlike readOnlyFault().
bool unreadableFault(const std::string& dosFolder) {
    const std::string p = upperPath(dosFolder);
    return std::find(faults().unreadable.begin(), faults().unreadable.end(), p) != faults().unreadable.end();
}

bool readFault(const std::string& dosFolder) {
    const std::string p = upperPath(dosFolder);
    return std::find(faults().readFaults.begin(), faults().readFaults.end(), p) != faults().readFaults.end();
}

bool contentUnreadableFault(const char* hostName) {
    const std::vector<std::string>& names = faults().unreadableContent;
    return !names.empty() && std::find(names.begin(), names.end(), hostName) != names.end();
}

bool readOnlyFault(const std::string& dosPath) {
    for (const std::string& prefix : faults().readOnly)
        if (under(prefix, dosPath)) return true;
    return false;
}

}  // namespace platform::faults
