// The folder walk: the queue of folders that the walker (the thread that drives the walk, which
// makes every DOS call) hands out, and the worker threads that read the folders queued next
// while it is busy with those before. One lock per walk guards everything the workers look at;
// the walker, the only one that changes the queue, reads it without it. A worker holds it to
// claim a batch of folders and to hand in each one it read, never while it reads; it wakes the
// walker only when the walker waits for that very folder, and an idle worker is woken only when
// a batch's worth of folders is there to read, so a walk costs a few wake-ups per batch rather
// than several per folder.
#include "platform/dos/folder_walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/host/ascii.h"
#include "platform/host/parallel.h"
#include "platform/pc/detail/faults.h"
#include "platform/dos/detail/dos_search.h"
#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/dos_time.h"
#include "platform/dos/detail/walk.h"
#include "platform/dos/detail/walk_gate.h"

namespace platform::walk {

using search::Listing;
using search::Status;
using Entry = dos::FolderWalk::Entry;
using Folder = dos::FolderWalk::Folder;

namespace {

constexpr uint32_t noNode = 0xFFFFFFFF;
// How far the workers may be ahead of the walker: in folders, and in bytes of listings held unread.
constexpr uint32_t aheadFolders = 128;
constexpr size_t aheadBytes = 1 << 20;
// Folders a worker claims at once, and the least that wakes an idle one.
constexpr uint32_t batchFolders = 8;
// Listings done with are read into again, up to this many bytes of them (and none larger than
// a quarter of it), so that a walk allocates next to nothing once it runs and no thread frees
// what another allocated.
constexpr size_t spareBytesHeld = 512 << 10;

// A queued folder: 20 bytes, and its names in the name blocks. Its device and inode are those
// its parent's listing gave it: a folder opened by its name is read only when it is still that
// folder.
struct Node {
    uint32_t parent;  // noNode: queued by its DOS path (a top)
    uint32_t names;   // in the name blocks: host name, NUL, DOS name (empty: the host name
                      // upper-cased), NUL; for a top, its place among the tops
    uint32_t device;  // in the walk's devices (none for a top, which is read by the walker)
    uint32_t inode[2];  // low and high half
    ino_t ino() const { return static_cast<ino_t>(inode[0]) | static_cast<ino_t>(uint64_t{inode[1]} << 32); }
};

static_assert(sizeof(Node) == 20);

// A folder queued by its DOS path.
struct Top {
    std::string dos;          // ending in a backslash
    std::string host;         // its host folder, once looked up
    uint8_t drive = 0;
    uint32_t node = noNode;   // once in the queue
    dev_t dev = 0;            // of the host folder read, once read
    ino_t ino = 0;
};

// The way from a top down to a queued folder, made under the lock for a reader, which opens each
// folder on it relative to the one above: its host path, and per folder where its name lies in
// that path and what it must be.
struct Route {
    struct Step {
        uint32_t node;
        uint32_t at, length;  // the name in the host path; for the top, the top's host path
        dev_t dev;
        ino_t ino;
    };
    std::string host;
    std::vector<Step> steps;  // from the top
};

// Is `dos` the host name upper-cased (as a plain 8.3 name is)?
bool isUpperOf(std::string_view dos, std::string_view host) {
    if (dos.size() != host.size()) return false;
    for (size_t i = 0; i < host.size(); ++i)
        if (dos[i] != ascii::upper(host[i])) return false;
    return true;
}

// Names of queued folders (host name, NUL, DOS name or nothing, NUL), one after another in
// blocks that never move or grow, so that a large walk holds them without the slack and the
// copies of one growing buffer. A block can be given back once its names are no longer needed.
class NameBlocks {
public:
    static constexpr uint32_t blockSize = 1 << 16;
    // The place of the names added, for the node `node` (names come in node order).
    uint32_t add(std::string_view host, std::string_view dos, uint32_t node) {
        const size_t n = host.size() + dos.size() + 2;  // at most 255 + 12 + 2
        if (blocks_.empty() || used_ + n > blockSize) {
            blocks_.emplace_back(new char[blockSize]);  // not cleared: a block is touched as it fills
            lastNode_.push_back(node);
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::copy(host.begin(), host.end(), at);
        at[host.size()] = '\0';
        std::copy(dos.begin(), dos.end(), at + host.size() + 1);  // none when it is the host name's
        at[n - 1] = '\0';
        const uint32_t place = static_cast<uint32_t>((blocks_.size() - 1) * blockSize + used_);
        used_ += n;
        lastNode_.back() = node;
        return place;
    }
    const char* at(uint32_t place) const { return blocks_[place / blockSize].get() + place % blockSize; }
    // Gives back the blocks, but the last, that hold names only of nodes before `node`.
    void releaseBefore(uint32_t node) {
        for (; releasesBefore(node); ++released_) blocks_[released_].reset();
    }
    bool releasesBefore(uint32_t node) const { return released_ + 1 < blocks_.size() && lastNode_[released_] < node; }
    void clear() {
        std::vector<std::unique_ptr<char[]>>().swap(blocks_);
        std::vector<uint32_t>().swap(lastNode_);
        used_ = 0;
        released_ = 0;
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<uint32_t> lastNode_;  // per block, the last node whose names it holds
    size_t used_ = 0;
    size_t released_ = 0;             // blocks given back, from the first
};

// The names of the walk's folders: each comes into the recent ones when queued, which are given
// back as the walk passes them, and moves to the kept ones when its own subfolders are queued,
// since their host paths and DOS paths go through it. So at the end of a walk only the folders
// with subfolders keep their names.
class FolderNames {
public:
    static constexpr uint32_t kept = 0x80000000;  // in a place: among the kept names
    uint32_t add(std::string_view host, std::string_view dos, uint32_t node) {
        return recent_.add(host, isUpperOf(dos, host) ? std::string_view{} : dos, node);
    }
    const char* at(uint32_t place) const { return place & kept ? kept_.at(place & ~kept) : recent_.at(place); }
    // The names at `place` are kept; their new place.
    uint32_t keep(uint32_t place) {
        if (place & kept) return place;
        const char* host = recent_.at(place);
        const size_t length = std::strlen(host);
        return kept | kept_.add({host, length}, host + length + 1, 0);
    }
    void releaseBefore(uint32_t node) { recent_.releaseBefore(node); }
    bool releasesBefore(uint32_t node) const { return recent_.releasesBefore(node); }
    void clear() {
        recent_.clear();
        kept_.clear();
    }

private:
    NameBlocks recent_, kept_;
};

enum class SlotState : uint8_t { free, claimed, reading, ready };

struct Slot {
    uint32_t node = noNode;
    SlotState state = SlotState::free;
    size_t bytes = 0;
    std::shared_ptr<Listing> listing;  // nullptr when ready: the read failed
    bool moved = false;                // ready: the folder was found not to be the one listed
};

// The walker is one of the threads a piece of work may use; the workers are the others.
unsigned defaultWorkers() { return parallel::threadsAllowed() - 1; }

// The walk's lock. Every thread of a walk takes it several times a folder and holds it briefly,
// so a thread that finds it taken spins a while before it sleeps (the C library's adaptive
// mutex): sleeping and being woken, a system call on each side and a context switch, costs more
// than such a wait, and a walk of 20,000 folders slept there some 500 times.
class Lock {
public:
    Lock() {
        pthread_mutexattr_t kind;
        pthread_mutexattr_init(&kind);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
        pthread_mutexattr_settype(&kind, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
        pthread_mutex_init(&mutex_, &kind);
        pthread_mutexattr_destroy(&kind);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { pthread_mutex_destroy(&mutex_); }
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    friend class Condition;
    pthread_mutex_t mutex_;
};

using Guard = std::unique_lock<Lock>;

// A condition variable on the walk's lock.
class Condition {
public:
    Condition() { pthread_cond_init(&cond_, nullptr); }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    ~Condition() { pthread_cond_destroy(&cond_); }
    template <class Ready>
    void wait(Guard& guard, Ready ready) {
        while (!ready()) pthread_cond_wait(&cond_, &guard.mutex()->mutex_);
    }
    void notify_one() { pthread_cond_signal(&cond_); }
    void notify_all() { pthread_cond_broadcast(&cond_); }

private:
    pthread_cond_t cond_;
};

// The workers a walk made now starts: the count set last, or the default.
std::atomic<bool>& contentHashing() {
    static std::atomic<bool> on{false};
    return on;
}

std::atomic<int>& chosenWorkers() {
    static std::atomic<int> chosen{-1};
    return chosen;
}

// Every change of what may be read ahead takes a new number, in every walk, so that a read made
// for an older one (and the folder a thread keeps open for it) is not taken for a newer.
uint64_t newEpoch() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

struct Walk {
    const bool hashing = contentHashing();  // as chosen when it was made
    Lock lock;
    Condition work;  // for the workers: folders to read, or stop
    Condition done;  // for the walker: the folder it waits for has been read

    // The queue. Only the walker changes it, under the lock, since the workers read it under the
    // lock; the walker reads it without.
    std::deque<Node> nodes;        // in queue order; a deque, so that growing copies none
    FolderNames names;
    std::vector<dev_t> devices;    // of the queued folders, a handful
    std::deque<Top> tops;
    uint32_t firstTop = noNode;    // the first top not handed out: nothing from it on is read ahead
    // The next folder to hand out. Only the walker moves it, without the lock; a reader that sees
    // it late claims a folder the walker has passed, which is harmless (see handOutSubfolder).
    std::atomic<uint32_t> cursor = 0;

    // The walker's own: the folder handed out last, what was queued since, the count of folders
    // it could not read in full.
    uint32_t current = noNode;
    uint32_t currentTop = 0;       // the top it lies below
    Folder folder;
    Route route;                   // of the folder handed out last, when it is no top
    std::vector<dev_t> entryDevices;  // of the folder's entries
    std::vector<ino_t> entryInodes;
    struct Queued {
        bool top;
        uint32_t at;               // a top's place among the tops, or an entry's in the folder
    };
    std::vector<Queued> queued;
    uint64_t generation = view::generation();  // of the DOS view when the read-ahead began
    uint32_t unread = 0;

    // The read-ahead.
    uint64_t epoch = newEpoch();
    uint32_t claimNext = 0;        // the next node no one has claimed
    size_t heldBytes = 0;
    std::array<Slot, aheadFolders> slots;
    // Spare listings with what each holds, so that the lock is not held over a look into a listing
    // last used on another CPU.
    std::vector<std::pair<std::shared_ptr<Listing>, size_t>> spare;
    size_t spareBytes = 0;
    std::shared_ptr<Listing> handedOut;  // the listing of the folder handed out last
    unsigned wanted = dos::FolderWalk::readAheadWorkers();
    std::vector<std::thread> workers;
    bool stop = false;
    // Waiting on either side, so that a wake-up (a system call) is made only for someone.
    unsigned idleWorkers = 0;
    uint32_t walkerWaitsFor = noNode;

    Walk();
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    void stopWorkers() {
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        work.notify_all();
        for (std::thread& t : workers) t.join();
        workers.clear();
        stop = false;
    }
};

namespace {

// The walks that exist, for the exit and fork handlers; made and ended on the program's thread.
// Never destroyed, so that the exit handler finds it whatever is destroyed before.
std::vector<Walk*>& liveWalks() {
    static auto* const walks = new std::vector<Walk*>;
    return *walks;
}

// A program may end while a walk's workers read (a normal end inside a walk, the fatal path, the
// memory limit): they are stopped and joined at exit, before anything they use is destroyed.
void stopAtExit() {
    for (Walk* w : liveWalks()) w->stopWorkers();
}

const char* hostName(const Walk& w, uint32_t node) { return w.names.at(w.nodes[node].names); }

// The top whose folder `node` lies in, its place among the tops.
uint32_t topOf(const Walk& w, uint32_t node) {
    while (w.nodes[node].parent != noNode) node = w.nodes[node].parent;
    return w.nodes[node].names;
}

// Adds the queued subfolder `node` to the route of its parent.
void stepDown(const Walk& w, uint32_t node, Route& r) {
    if (!r.host.empty() && r.host.back() != '/') r.host.push_back('/');
    const char* name = hostName(w, node);
    const Node& n = w.nodes[node];
    r.steps.push_back(Route::Step{node, static_cast<uint32_t>(r.host.size()), static_cast<uint32_t>(std::strlen(name)),
                                  w.devices[n.device], n.ino()});
    r.host += name;
}

// The route to the queued subfolder `node`. When `r` holds that of the folder queued before it
// (`previous`) and that one has the same parent, as most do, only the last step is replaced,
// without going up the parents.
void routeOf(const Walk& w, uint32_t node, Route& r, uint32_t previous = noNode) {
    if (previous != noNode && w.nodes[previous].parent == w.nodes[node].parent && r.steps.size() > 1 &&
        r.steps.back().node == previous) {
        r.steps.pop_back();
        r.host.resize(r.steps.back().at + r.steps.back().length);
        return stepDown(w, node, r);
    }
    thread_local std::vector<uint32_t> chain;
    chain.clear();
    for (; w.nodes[node].parent != noNode; node = w.nodes[node].parent) chain.push_back(node);
    const Top& top = w.tops[w.nodes[node].names];
    r.host = top.host;
    r.steps.clear();
    r.steps.push_back(Route::Step{node, 0, static_cast<uint32_t>(top.host.size()), top.dev, top.ino});
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) stepDown(w, *it, r);
}

// The DOS path of a queued folder, ending in a backslash.
std::string dosPathOf(const Walk& w, uint32_t node) {
    std::vector<uint32_t> chain;
    for (; w.nodes[node].parent != noNode; node = w.nodes[node].parent) chain.push_back(node);
    std::string path = w.tops[w.nodes[node].names].dos;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const char* host = hostName(w, *it);
        const size_t length = std::strlen(host);
        if (host[length + 1] != '\0') path += host + length + 1;
        else
            for (size_t i = 0; i < length; ++i) path.push_back(ascii::upper(host[i]));
        path.push_back('\\');
    }
    return path;
}

// The number of a device among the walk's, added when new.
uint32_t deviceOf(Walk& w, dev_t device) {
    for (size_t i = w.devices.size(); i-- > 0;)
        if (w.devices[i] == device) return static_cast<uint32_t>(i);
    w.devices.push_back(device);
    return static_cast<uint32_t>(w.devices.size() - 1);
}

void release(Walk& w, Slot& s) {
    if (s.state == SlotState::ready) w.heldBytes -= s.bytes;
    s = Slot{};
}

// The folders a thread went down through to the last one it read, kept open for one epoch: a
// folder is opened by its name relative to the open folder above it, never by its path, which
// a folder swapped for a link since it was listed would lead elsewhere; and siblings and cousins
// follow each other in a walk. At most `heldDeep` of them from the top, and the deepest below.
constexpr size_t heldDeep = 32;
struct HeldFolders {
    uint64_t epoch = 0;
    std::vector<std::pair<uint32_t, int>> chain;  // node and descriptor, from the top down
    void closeFrom(size_t n) {
        for (size_t i = n; i < chain.size(); ++i) ::close(chain[i].second);
        chain.resize(std::min(n, chain.size()));
    }
    void close() { closeFrom(0); }
    ~HeldFolders() { close(); }
};
thread_local HeldFolders heldFolders;

// Forgets what was read ahead and what is being read (those reads are dropped as they come in),
// so that the workers read again from the cursor on. Under the lock.
void dropReadAhead(Walk& w) {
    w.epoch = newEpoch();
    w.claimNext = w.cursor.load(std::memory_order_relaxed);
    for (Slot& s : w.slots) release(w, s);
}

// Starts the queue afresh once everything in it has been handed out, so that what it held of
// the folders before is given back. Under the lock.
void restartQueue(Walk& w) {
    dropReadAhead(w);
    std::deque<Node>().swap(w.nodes);
    w.names.clear();
    w.devices.clear();
    w.firstTop = noNode;
    w.cursor.store(0, std::memory_order_relaxed);
    w.claimNext = 0;
    w.current = noNode;
    w.route.steps.clear();
}

// Empties the walk once everything queued has been handed out; the workers have stopped.
void endQueue(Walk& w) {
    restartQueue(w);
    w.tops.clear();
    w.spare.clear();
    w.spareBytes = 0;
    w.handedOut.reset();
    heldFolders.close();  // the walker's; a worker's go with the worker
}

// A listing to read into: a spare one, or a new one.
std::shared_ptr<Listing> spareListing(Walk& w) {
    std::shared_ptr<Listing> listing;
    if (w.spare.empty()) {
        listing = std::make_shared<Listing>();
    } else {
        listing = std::move(w.spare.back().first);
        w.spareBytes -= w.spare.back().second;
        w.spare.pop_back();
    }
    listing->hashing = w.hashing;
    return listing;
}

// Keeps a listing no one holds any more as a spare one, while the spares stay within bounds.
void recycle(Walk& w, std::shared_ptr<Listing>& listing) {
    if (!listing || listing.use_count() != 1) return;
    const size_t bytes = listing->bytes();
    if (bytes > spareBytesHeld / 4 || w.spareBytes + bytes > spareBytesHeld) return;
    w.spareBytes += bytes;
    w.spare.emplace_back(std::move(listing), bytes);
}

// A step of a route opened (with `flags`) relative to the folder above it, or the top by its host
// path; -1 when it cannot be, with `moved` when what is there is not the folder listed (a link,
// a file, another folder).
int openStep(const Route& r, size_t i, int above, int flags, bool& moved) {
    const Route::Step& step = r.steps[i];
    thread_local std::string top;
    char name[NAME_MAX + 1];
    const char* path = name;
    if (i == 0) {
        top.assign(r.host, 0, step.length);
        path = top.c_str();
    } else {
        r.host.copy(name, std::min<size_t>(step.length, NAME_MAX), step.at);
        name[std::min<size_t>(step.length, NAME_MAX)] = '\0';
        flags |= O_NOFOLLOW;
    }
    int fd;
    do fd = ::openat(i > 0 ? above : AT_FDCWD, path, flags | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        moved = errno == ENOTDIR || errno == ELOOP;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != step.dev || st.st_ino != step.ino) {
        moved = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder above the last step of a route, opened along the thread's held folders; -1 when it
// cannot be (and `moved` as openStep says). It stays the thread's.
int openAbove(const Route& r, uint64_t epoch, bool& moved) {
    HeldFolders& held = heldFolders;
    if (held.epoch != epoch) {
        held.close();
        held.epoch = epoch;
    }
    std::vector<std::pair<uint32_t, int>>& chain = held.chain;
    const size_t above = r.steps.size() - 1;  // the steps to the folder above
    const size_t direct = std::min(above, heldDeep);
    size_t kept = 0;
    while (kept < direct && kept < chain.size() && chain[kept].first == r.steps[kept].node) ++kept;
    if (kept == above) {
        held.closeFrom(kept);
        return chain.back().second;
    }
    if (kept == direct && chain.size() == heldDeep + 1 && chain.back().first == r.steps[above - 1].node)
        return chain.back().second;
    held.closeFrom(kept);
    int fd = kept ? chain.back().second : -1;
    for (size_t i = kept; i < above; ++i) {
        const int next = openStep(r, i, fd, O_PATH, moved);
        if (i > heldDeep) ::close(fd);  // on the way down below the folders held
        if (next < 0) return -1;
        if (i < heldDeep || i + 1 == above) chain.emplace_back(r.steps[i].node, next);
        fd = next;
    }
    return fd;
}

// Reads the open folder `fd` at `host` into `into`, and closes it; false when it cannot be read.
bool readListing(int fd, const std::string& host, Listing& into) {
    int err = 0;
    if (!view::readHostNames(fd, host, into.names, err)) {
        ::close(fd);
        return false;
    }
    thread_local std::vector<std::string_view> hostNames;
    hostNames.clear();
    for (const view::HostName& n : into.names.names) hostNames.push_back(into.names.nameOf(n));
    into.dos.resize(hostNames.size());
    names::dosNamesOf(hostNames, into.dos.data());
    search::statEntries(fd, into);
    ::close(fd);
    return true;
}

// Reads the queued subfolder at the end of a route for the epoch `epoch` into `into`; false when
// it cannot be opened or read, with `moved` when it is not the folder listed.
bool readListing(const Route& r, uint64_t epoch, Listing& into, bool& moved) {
    moved = false;
    const int above = openAbove(r, epoch, moved);
    if (above < 0) return false;
    const int fd = openStep(r, r.steps.size() - 1, above, O_RDONLY, moved);
    return fd >= 0 && readListing(fd, r.host, into);
}

// Folders no one has claimed that may be read now: queued, within the folders ahead of the
// cursor and before the first top not handed out, and while what is held unread stays within
// its bound. The walker moves the cursor without the lock, so a reader that claims works from
// the one value it read.
uint32_t unclaimed(const Walk& w, uint32_t cursor) {
    if (w.heldBytes >= aheadBytes) return 0;
    const size_t next = std::max(w.claimNext, cursor);
    const size_t end = std::min({w.nodes.size(), size_t{cursor} + aheadFolders, size_t{w.firstTop}});
    return next < end ? static_cast<uint32_t>(end - next) : 0;
}

uint32_t unclaimed(const Walk& w) { return unclaimed(w, w.cursor.load(std::memory_order_relaxed)); }

// Whether an idle worker should be woken, told once the lock is let go (a woken thread would
// only wait for it).
bool workerWanted(const Walk& w) { return w.idleWorkers > 0 && unclaimed(w) >= batchFolders; }

// Claims the next unclaimed folder for a reader: its route in `route`; noNode when none. The
// folder the reader claimed before (`previous`, whose route `route` holds) shortens its making.
uint32_t claim(Walk& w, SlotState state, Route& route, uint32_t previous = noNode) {
    const uint32_t cursor = w.cursor.load(std::memory_order_relaxed);
    if (unclaimed(w, cursor) == 0) return noNode;
    const uint32_t node = std::max(w.claimNext, cursor);
    Slot& s = w.slots[node % aheadFolders];
    if (s.node != noNode) release(w, s);  // a folder passed over without being taken
    w.claimNext = node + 1;
    s.node = node;
    s.state = state;
    routeOf(w, node, route, previous);
    return node;
}

// A folder read: into its slot unless the walk has moved on. True when the walker waits for it.
bool handIn(Walk& w, uint32_t node, uint64_t epoch, std::shared_ptr<Listing>& listing, bool moved) {
    Slot& s = w.slots[node % aheadFolders];
    if (w.epoch != epoch || s.node != node) {
        recycle(w, listing);
        return false;  // what is left is dropped by the caller, outside the lock
    }
    s.bytes = listing ? listing->bytes() : 0;
    s.listing = std::move(listing);
    s.moved = moved;
    s.state = SlotState::ready;
    w.heldBytes += s.bytes;
    return w.walkerWaitsFor == node;
}

// Reads, for a reader holding the lock, a folder it has claimed (or taken over); the lock is let
// go during the read.
void readClaimed(Walk& w, Guard& guard, uint32_t node, const Route& route) {
    const uint64_t epoch = w.epoch;
    std::shared_ptr<Listing> listing = spareListing(w);
    guard.unlock();
    bool moved = false;
    const bool read = readListing(route, epoch, *listing, moved);
    guard.lock();
    if (!read) recycle(w, listing);
    const bool walkerWaits = handIn(w, node, epoch, listing, moved);
    if (walkerWaits || listing) {
        guard.unlock();
        if (walkerWaits) w.done.notify_one();
        listing.reset();
        guard.lock();
    }
}

// A worker opens and closes a descriptor for each folder it reads. While threads share one
// descriptor table the kernel takes and drops a reference on the file for every call on a
// descriptor, and opens and closes take the table's lock in turn; so a worker starts with a table
// of its own, holding only standard input, output and error (where an abort says why), and uses
// only descriptors it opened itself. Record locks belong to the table that took them: the
// program's locks stay with the program's thread, and no descriptor the program opens or closes
// is held open by a worker. Where the host cannot do this the worker shares the table.
void ownDescriptorTable() { (void)::close_range(3, ~0U, CLOSE_RANGE_UNSHARE); }

void workerLoop(Walk& w) {
    ownDescriptorTable();
    struct Claim {
        uint32_t node;
        Route route;
    };
    std::array<Claim, batchFolders> batch;
    Guard guard(w.lock);
    for (;;) {
        uint32_t claimed = 0;
        while (claimed < batchFolders) {
            if (claimed > 0) batch[claimed].route = batch[claimed - 1].route;
            batch[claimed].node = claim(w, SlotState::claimed, batch[claimed].route,
                                        claimed > 0 ? batch[claimed - 1].node : noNode);
            if (batch[claimed].node == noNode) break;
            ++claimed;
        }
        if (claimed == 0) {
            ++w.idleWorkers;
            w.work.wait(guard, [&] { return w.stop || unclaimed(w) >= batchFolders; });
            --w.idleWorkers;
            if (w.stop) return;
            continue;
        }
        if (workerWanted(w)) {  // more than this batch waits: one more worker takes the next
            guard.unlock();
            w.work.notify_one();
            guard.lock();
        }
        const uint64_t epoch = w.epoch;
        for (uint32_t i = 0; i < claimed; ++i) {
            Slot& s = w.slots[batch[i].node % aheadFolders];
            // The walker may have taken it over meanwhile, or dropped what was read ahead.
            if (w.epoch != epoch || s.node != batch[i].node || s.state != SlotState::claimed) continue;
            s.state = SlotState::reading;
            readClaimed(w, guard, batch[i].node, batch[i].route);
        }
    }
}

// A forked child has only the thread that forked: the workers, their claims and whatever lock
// one of them held stay behind, so each walk goes on in the child with no workers and nothing
// read ahead (it starts workers of its own when it has folders to read).
void forgetWorkersInChild() {
    for (Walk* w : liveWalks()) {
        new (&w->lock) Lock();
        new (&w->work) Condition();
        new (&w->done) Condition();
        for (std::thread& t : w->workers) new (&t) std::thread();  // nothing to join in this process
        w->workers.clear();
        w->idleWorkers = 0;
        w->walkerWaitsFor = noNode;
        w->stop = false;
        dropReadAhead(*w);
    }
}

// Workers start when the first subfolders are queued and end with the queue. They take no
// signals: those stay with the program's thread, whose handlers restore the terminal.
void startWorkers(Walk& w) {
    if (w.workers.size() >= w.wanted) return;
    static const int handled = pthread_atfork(nullptr, nullptr, forgetWorkersInChild) | std::atexit(stopAtExit);
    (void)handled;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        while (w.workers.size() < w.wanted) w.workers.emplace_back(workerLoop, std::ref(w));
    } catch (const std::system_error&) {
        w.wanted = static_cast<unsigned>(w.workers.size());  // the walker reads what no worker does
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The walker's own read while the folder it waits for is being read: the first folder after it
// that a worker has claimed but not begun (the walker needs it next), else the next unclaimed
// one. False when there is none.
bool readAhead(Walk& w, Guard& guard, uint32_t waited) {
    thread_local Route route;
    const uint32_t end = std::min(w.claimNext, w.cursor.load(std::memory_order_relaxed) + aheadFolders);
    for (uint32_t node = waited + 1; node < end; ++node) {
        Slot& s = w.slots[node % aheadFolders];
        if (s.node != node || s.state != SlotState::claimed) continue;
        s.state = SlotState::reading;
        routeOf(w, node, route);
        readClaimed(w, guard, node, route);
        return true;
    }
    const uint32_t node = claim(w, SlotState::reading, route);
    if (node == noNode) return false;
    readClaimed(w, guard, node, route);
    return true;
}

// The listing of the folder handed out now, read ahead or read now along `route`; nullptr when
// it could not be opened or read, with `moved` when it is not the folder listed. It stays the
// walk's until the next folder is handed out.
const Listing* take(Walk& w, uint32_t node, const Route& route, bool& moved) {
    moved = false;
    std::shared_ptr<Listing> listing;
    uint64_t epoch;
    {
        Guard guard(w.lock);
        recycle(w, w.handedOut);  // the folder handed out before is done with
        w.handedOut.reset();
        Slot& s = w.slots[node % aheadFolders];
        if (s.node == node && s.state == SlotState::claimed) {
            release(w, s);  // claimed by a worker that has not begun it: read here, now
        } else if (s.node == node) {
            // While a worker reads it, the walker reads the folders after it rather than sleep:
            // a wake-up can take longer than reading a folder.
            while (s.state != SlotState::ready && s.node == node) {
                if (readAhead(w, guard, node)) continue;
                w.walkerWaitsFor = node;
                w.done.wait(guard, [&] { return s.state == SlotState::ready || s.node != node; });
                w.walkerWaitsFor = noNode;
            }
            if (s.node == node) {
                w.handedOut = std::move(s.listing);
                moved = s.moved;
                release(w, s);
                const bool wake = workerWanted(w);
                guard.unlock();
                if (wake) w.work.notify_one();
                return w.handedOut.get();
            }
        } else if (w.claimNext <= node) {
            w.claimNext = node + 1;
        }
        listing = spareListing(w);
        epoch = w.epoch;
        const bool wake = workerWanted(w);
        guard.unlock();
        if (wake) w.work.notify_one();
    }
    if (!readListing(route, epoch, *listing, moved)) return nullptr;
    w.handedOut = std::move(listing);
    return w.handedOut.get();
}

// The folder handed out now is not read through the read-ahead: what was read of it is dropped.
void pass(Walk& w, uint32_t node) {
    Guard guard(w.lock);
    Slot& s = w.slots[node % aheadFolders];
    if (s.node == node) release(w, s);
    else if (w.claimNext <= node) w.claimNext = node + 1;
}

// A listing for the folder handed out now that the walker reads itself.
Listing& ownListing(Walk& w) {
    Guard guard(w.lock);
    recycle(w, w.handedOut);
    w.handedOut = spareListing(w);
    return *w.handedOut;
}

// The folder handed out now, from its listing: the entries a whole-folder search gives.
void fillFolder(Walk& w, const Listing& listing, dev_t device) {
    Folder& f = w.folder;
    const size_t count = listing.status.size();
    f.entries.reserve(count);
    w.entryDevices.reserve(count);
    w.entryInodes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Status& st = listing.status[i];
        if (!st.known) {
            if (st.denied) f.complete = false;
            continue;  // gone since the read, or not to be looked at
        }
        const std::string_view host = listing.names.nameOf(listing.names.names[i]);
        if (search::pseudoMount(st, device, f.hostPath, host)) continue;
        uint16_t date = 0, time = 0;
        dostime::packHostTime(st.mtime, date, time);
        f.entries.push_back(Entry{listing.dos[i].view(), host, search::attributesOf(st, host), time, date,
                                  search::sizeOf(st), static_cast<uint16_t>(st.mode), st.uid, st.gid,
                                  std::string_view(listing.targets).substr(st.targetAt, st.targetLength),
                                  st.content == search::contentHashed ? listing.digests[st.digestAt].data() : nullptr,
                                  st.content == search::contentUnreadable});
        w.entryDevices.push_back(st.dev);
        w.entryInodes.push_back(st.ino);
    }
}

// Reads the folder handed out now as find first would, when it has no listing: into the
// folder, with its own status in `self`, or its error.
uint16_t readAsSearch(Walk& w, const std::string& dosFolder, Status& self) {
    Listing& listing = ownListing(w);
    if (const uint16_t r = search::readAsSearch(dosFolder, listing, w.folder.hostPath, self)) return r;
    fillFolder(w, listing, self.dev);
    return dos::errNone;
}

// A top handed out: looked up now, and read by the walker. What is queued after it may be read
// ahead from now on, below its host folder.
uint16_t handOutTop(Walk& w, uint32_t node) {
    const uint32_t at = w.nodes[node].names;
    Top& top = w.tops[at];
    dosstate::Target t;
    const uint16_t found = dosstate::locate((top.dos + "*.*").c_str(), t, true);
    {
        Guard guard(w.lock);
        top.host = found == dos::errNone ? t.hostFolder : std::string();
        top.drive = t.drive;
        w.cursor.store(node + 1, std::memory_order_relaxed);
        w.firstTop = noNode;
        for (size_t i = at + 1; i < w.tops.size() && w.firstTop == noNode; ++i) w.firstTop = w.tops[i].node;
    }
    w.current = node;
    w.currentTop = at;
    w.folder.hostPath = top.host;
    if (found != dos::errNone) return found;
    // The folders below a top take the zone noted here: the environment is looked at once a
    // walk, not once a folder.
    dostime::noteTimeZone();
    const std::string faultFolder = faults::folderFaultsSet() ? top.dos : std::string();
    if (!faultFolder.empty() && faults::unreadableFault(faultFolder)) return dos::errAccessDenied;
    if (faultFolder.empty() || !faults::readFault(faultFolder)) {
        Listing& listing = ownListing(w);
        const int fd = search::openFolderOf(t, t.hostFolder, O_RDONLY);
        struct stat own;
        if (fd >= 0 && fstat(fd, &own) != 0) ::close(fd);
        else if (fd >= 0 && readListing(fd, top.host, listing)) {
            {
                Guard guard(w.lock);
                top.dev = own.st_dev;
                top.ino = own.st_ino;
            }
            w.folder.mode = static_cast<uint16_t>(own.st_mode);
            w.folder.uid = own.st_uid;
            w.folder.gid = own.st_gid;
            fillFolder(w, listing, own.st_dev);
            return dos::errNone;
        }
    }
    Status self;
    const uint16_t r = readAsSearch(w, top.dos, self);
    Guard guard(w.lock);
    top.host = w.folder.hostPath;  // where it was found (a name cached of it may have been old)
    top.dev = self.dev;
    top.ino = self.ino;
    if (r == dos::errNone) {
        w.folder.mode = static_cast<uint16_t>(self.mode);
        w.folder.uid = self.uid;
        w.folder.gid = self.gid;
    }
    return r;
}

// A subfolder handed out: read ahead, or read now.
uint16_t handOutSubfolder(Walk& w, uint32_t node) {
    const Node& n = w.nodes[node];
    if (w.current != noNode && w.nodes[w.current].parent == n.parent) {
        routeOf(w, node, w.route, w.current);
    } else {
        routeOf(w, node, w.route);
        w.currentTop = topOf(w, node);
    }
    w.folder.hostPath = w.route.host;
    // The folders before this one have been handed out: those without subfolders need their
    // names no more. Before that, every worker that claims has seen the cursor at this folder, so
    // it claims no folder before it, whose names go.
    if (w.names.releasesBefore(node)) {
        Guard guard(w.lock);
        w.names.releaseBefore(node);
    }
    w.cursor.store(node + 1, std::memory_order_relaxed);
    w.current = node;
    const dev_t device = w.devices[n.device];
    if (const uint16_t r = dosstate::notReadyFaultsAnswered(w.tops[w.currentTop].drive)) {
        pass(w, node);
        return r;
    }
    const std::string faultFolder = faults::folderFaultsSet() ? dosPathOf(w, node) : std::string();
    if (!faultFolder.empty() && faults::unreadableFault(faultFolder)) {
        pass(w, node);
        return dos::errAccessDenied;
    }
    const Listing* listing = nullptr;
    bool moved = false;
    if (faultFolder.empty() || !faults::readFault(faultFolder)) listing = take(w, node, w.route, moved);
    else pass(w, node);
    if (listing) {
        fillFolder(w, *listing, device);
        return dos::errNone;
    }
    // Swapped for a link or another folder since it was listed: not read, never followed.
    if (moved) return dos::errPathNotFound;
    // Not read: the usual way, which reports why (and finds a folder renamed behind the walk's
    // back), when what it finds is still the folder listed.
    Status self;
    const uint16_t r = readAsSearch(w, faultFolder.empty() ? dosPathOf(w, node) : faultFolder, self);
    if (r == dos::errNone && (self.dev != device || self.ino != n.ino())) return dos::errPathNotFound;
    return r;
}

// What was queued since the last folder was handed out goes into the queue, in the order queued,
// and the workers start on it.
void publish(Walk& w) {
    if (w.queued.empty()) return;
    Guard guard(w.lock);
    const bool topsOnly = std::all_of(w.queued.begin(), w.queued.end(), [](const Walk::Queued& q) { return q.top; });
    if (topsOnly && w.cursor.load(std::memory_order_relaxed) >= w.nodes.size()) restartQueue(w);
    bool subfolders = false;
    for (const Walk::Queued& q : w.queued) {
        const uint32_t next = static_cast<uint32_t>(w.nodes.size());
        if (q.top) {
            w.tops[q.at].node = next;
            w.nodes.push_back(Node{noNode, q.at, 0, {0, 0}});
            if (w.firstTop == noNode) w.firstTop = next;
            continue;
        }
        Node& parent = w.nodes[w.current];
        if (!subfolders && parent.parent != noNode) parent.names = w.names.keep(parent.names);
        subfolders = true;
        const Entry& e = w.folder.entries[q.at];
        const uint64_t ino = w.entryInodes[q.at];
        w.nodes.push_back(Node{w.current, w.names.add(e.hostName, e.dosName, next), deviceOf(w, w.entryDevices[q.at]),
                               {static_cast<uint32_t>(ino), static_cast<uint32_t>(ino >> 32)}});
    }
    w.queued.clear();
    if (!subfolders) return;
    startWorkers(w);
    const bool wake = workerWanted(w);
    guard.unlock();
    if (wake) w.work.notify_one();
}

}  // namespace

Walk::Walk() { liveWalks().push_back(this); }

Walk::~Walk() {
    stopWorkers();
    std::vector<Walk*>& walks = liveWalks();
    walks.erase(std::remove(walks.begin(), walks.end(), this), walks.end());
    heldFolders.close();
}

void endReadAhead() {
    for (Walk* w : liveWalks()) {
        {
            Guard guard(w->lock);
            dropReadAhead(*w);
        }
        w->stopWorkers();
    }
}

}  // namespace platform::walk

namespace dos {

using platform::walk::Walk;

FolderWalk::FolderWalk() : walk_(std::make_unique<Walk>()) {}

FolderWalk::~FolderWalk() = default;

void FolderWalk::queue(std::string_view dosFolder) {
    Walk& w = *walk_;
    std::string dos(dosFolder);
    if (dos.empty() || (dos.back() != '\\' && dos.back() != '/')) dos.push_back('\\');
    {
        std::lock_guard guard(w.lock);  // the workers look at the tops
        w.tops.push_back(platform::walk::Top{std::move(dos), {}, 0, platform::walk::noNode});
    }
    w.queued.push_back(Walk::Queued{true, static_cast<uint32_t>(w.tops.size() - 1)});
}

void FolderWalk::queueSubfolder(const Entry& subfolder) {
    Walk& w = *walk_;
    const std::vector<Entry>& entries = w.folder.entries;
    if (w.current == platform::walk::noNode || entries.empty() ||
        std::less<const Entry*>{}(&subfolder, entries.data()) ||
        !std::less<const Entry*>{}(&subfolder, entries.data() + entries.size()) ||
        !(subfolder.attribute & attrDirectory))
        return;
    w.queued.push_back(Walk::Queued{false, static_cast<uint32_t>(&subfolder - entries.data())});
}

const FolderWalk::Folder* FolderWalk::next() {
    Walk& w = *walk_;
    platform::walk::publish(w);
    const uint32_t node = w.cursor.load(std::memory_order_relaxed);
    Folder& f = w.folder;
    f.error = errNone;
    f.complete = true;
    f.mode = 0;
    f.uid = f.gid = 0;
    if (node >= w.nodes.size()) {
        // What follows may change what the workers look at (the mount table): they end with the queue.
        w.stopWorkers();
        {
            std::lock_guard guard(w.lock);
            platform::walk::endQueue(w);
        }
        f.entries.clear();
        return nullptr;
    }
    platform::detail::waitAtWalkGate();
    // What was read ahead of a change the programs made is read again.
    if (w.generation != platform::view::generation()) {
        std::lock_guard guard(w.lock);
        platform::walk::dropReadAhead(w);
        w.generation = platform::view::generation();
    }
    f.entries.clear();
    w.entryDevices.clear();
    w.entryInodes.clear();
    f.error = w.nodes[node].parent == platform::walk::noNode ? platform::walk::handOutTop(w, node)
                                                            : platform::walk::handOutSubfolder(w, node);
    if (f.error != errNone) f.entries.clear();
    if (f.error != errNone || !f.complete) ++w.unread;
    return &f;
}

uint32_t FolderWalk::unreadFolders() const { return walk_->unread; }

void FolderWalk::setReadAheadWorkers(unsigned workers) { platform::walk::chosenWorkers() = static_cast<int>(workers); }

void FolderWalk::setContentHashing(bool on) { platform::walk::contentHashing() = on; }

unsigned FolderWalk::readAheadWorkers() {
    const int chosen = platform::walk::chosenWorkers();
    return chosen < 0 ? platform::walk::defaultWorkers() : static_cast<unsigned>(chosen);
}

}  // namespace dos
