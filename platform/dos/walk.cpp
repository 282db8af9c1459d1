// The walk's recorded folders and the worker threads that read them ahead of the walker (the
// program's thread, which makes every DOS call). One lock guards everything the workers look at;
// the walker, the only one that changes the recorded folders, reads them without it. A worker
// holds it to claim a batch of folders and to hand in each one it read, never while it reads; it
// wakes the walker only when the walker waits for that very folder, and an idle worker is woken
// only when a batch's worth of folders is there to read, so a walk costs a few wake-ups per batch
// rather than several per folder.
#include "platform/dos/detail/walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/host/ascii.h"
#include "platform/dos/detail/dos_time.h"
#include "platform/host/parallel.h"

namespace platform::walk {

namespace {

// How far the workers may be ahead of the walker: in folders, and in bytes of listings held unread.
constexpr uint32_t aheadFolders = 128;
constexpr size_t aheadBytes = 1 << 20;
// Folders a worker claims at once, and the least that wakes an idle one.
constexpr uint32_t batchFolders = 8;
// Listings done with are read into again, up to this many bytes of them (and none larger than
// a quarter of it), so that a walk allocates next to nothing once it runs and no thread frees
// what another allocated.
constexpr size_t spareBytesHeld = 512 << 10;
// Folders recorded at most: past this a walk of a huge tree takes the usual way.
constexpr size_t maxNodes = 1 << 20;

// A recorded folder: 16 bytes, and its names in the name blocks.
struct Node {
    uint32_t parent;     // noNode: the walk's top folder
    uint32_t names;      // in the name blocks: host name, NUL, DOS name (empty: the host name
                         // upper-cased), NUL
    uint32_t mtime;      // from firstPackedTime, as far as it packs differently
    uint16_t mode;       // the type and permission bits, all a folder's status needs
    uint16_t device : 15;  // in the walk's devices
    uint16_t recorded : 1;  // its own subfolders are recorded
};

static_assert(sizeof(Node) == 16);

// Is `dos` the host name upper-cased (as a plain 8.3 name is)?
bool isUpperOf(std::string_view dos, std::string_view host) {
    if (dos.size() != host.size()) return false;
    for (size_t i = 0; i < host.size(); ++i)
        if (dos[i] != ascii::upper(host[i])) return false;
    return true;
}

uint32_t storedTime(time_t t) {
    using namespace dostime;
    return static_cast<uint32_t>(std::clamp<time_t>(t, firstPackedTime, lastPackedTime + 1) - firstPackedTime);
}

// Names of recorded folders (host name, NUL, DOS name or nothing, NUL), one after another in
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

// The names of the walk's folders: each comes into the recent ones when recorded, which are
// given back as the walk passes them, and moves to the kept ones when its own subfolders are
// recorded, since their host paths and DOS paths go through it. So at the end of a walk only
// the folders with subfolders keep their names.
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

struct Walk {
    Lock lock;
    Condition work;  // for the workers: folders to read, or stop
    Condition done;  // for the walker: the folder it waits for has been read

    bool active = false;
    uint64_t generation = 0;       // of the DOS view when the walk started
    uint8_t drive = 0;
    std::vector<std::string> topComps;
    std::string topHost;
    Status topStatus;
    std::deque<Node> nodes;        // in the order found; a deque, so that growing copies none
    FolderNames names;
    std::vector<dev_t> devices;    // of the recorded folders, a handful
    // The node the next search is expected for. Only the walker moves it, without the lock; a
    // reader that sees it late claims a folder the walker has passed, which is harmless (see expect).
    std::atomic<uint32_t> cursor = 0;
    uint32_t lastExpected = noNode;  // the walker's last folder, and its host path
    std::string lastExpectedPath;

    uint64_t epoch = 0;            // rises with every walk, so that reads for an old one are dropped
    uint32_t claimNext = 0;        // the next node no one has claimed
    size_t heldBytes = 0;
    std::array<Slot, aheadFolders> slots;
    // Spare listings with what each holds, so that the lock is not held over a look into a listing
    // last used on another CPU.
    std::vector<std::pair<std::shared_ptr<Listing>, size_t>> spare;
    size_t spareBytes = 0;
    std::shared_ptr<Listing> handedOut;  // the walker's last listing, given back once its search is done
    unsigned wanted = defaultWorkers();
    std::vector<std::thread> workers;
    bool stop = false;
    // Waiting on either side, so that a wake-up (a system call) is made only for someone.
    unsigned idleWorkers = 0;
    uint32_t walkerWaitsFor = noNode;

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

// Never destroyed: a worker may still hold its lock while the program ends. The workers are
// stopped and joined at exit instead (stopAtExit), before anything they use is destroyed.
Walk& theWalk() {
    static Walk* const w = new Walk;
    return *w;
}

void stopAtExit() { theWalk().stopWorkers(); }

const char* hostName(const Walk& w, uint32_t node) { return w.names.at(w.nodes[node].names); }

void hostPathOf(const Walk& w, uint32_t node, std::string& path) {
    thread_local std::vector<uint32_t> chain;
    chain.clear();
    size_t length = w.topHost.size();
    for (uint32_t n = node; n != noNode; n = w.nodes[n].parent) {
        chain.push_back(n);
        length += 1 + std::strlen(hostName(w, n));
    }
    path.reserve(length);
    path = w.topHost;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (path.back() != '/') path.push_back('/');
        path += hostName(w, *it);
    }
}

// The host path of `node` when the folder before it (`previous`, at `previousPath`) has the same
// parent, as most do: that path with the last name replaced, without going up the parents.
void hostPathAfter(const Walk& w, uint32_t node, uint32_t previous, const std::string& previousPath, std::string& path) {
    if (previous == noNode || w.nodes[previous].parent != w.nodes[node].parent) return hostPathOf(w, node, path);
    const size_t above = previousPath.rfind('/') + 1;
    path.assign(previousPath, 0, above);
    path += hostName(w, node);
}

// Is `dos` the DOS name of the recorded folder?
bool namedAs(const Walk& w, uint32_t node, const std::string& dos) {
    const std::string_view host = hostName(w, node);
    const char* stored = host.data() + host.size() + 1;
    return *stored != '\0' ? dos == stored : isUpperOf(dos, host);
}

bool isFolderOf(const Walk& w, uint32_t node, const std::vector<std::string>& comps) {
    size_t k = comps.size();
    for (uint32_t n = node; n != noNode; n = w.nodes[n].parent) {
        if (k <= w.topComps.size() || !namedAs(w, n, comps[k - 1])) return false;
        --k;
    }
    return k == w.topComps.size() && std::equal(w.topComps.begin(), w.topComps.end(), comps.begin());
}

constexpr uint16_t noDevice = 0x7FFF;

// The number of a device among the walk's, added when new; noDevice past 32,767 of them.
uint16_t deviceOf(Walk& w, dev_t device) {
    for (size_t i = w.devices.size(); i-- > 0;)
        if (w.devices[i] == device) return static_cast<uint16_t>(i);
    if (w.devices.size() >= noDevice) return noDevice;
    w.devices.push_back(device);
    return static_cast<uint16_t>(w.devices.size() - 1);
}

Status statusOf(const Walk& w, const Node& n) {
    return Status{dostime::firstPackedTime + n.mtime, 0, w.devices[n.device], n.mode, true, false};
}

void release(Walk& w, Slot& s) {
    if (s.state == SlotState::ready) w.heldBytes -= s.bytes;
    s = Slot{};
}

// The folder above the last one a thread read, kept open for one walk: siblings follow each
// other in a walk, and each is opened by its name relative to it rather than by its whole path.
struct OpenParent {
    uint64_t epoch = 0;
    std::string host;
    int fd = -1;
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~OpenParent() { close(); }
};
thread_local OpenParent openParent;

void endWalk(Walk& w) {
    w.active = false;
    std::deque<Node>().swap(w.nodes);
    w.names.clear();
    w.devices.clear();
    w.topComps.clear();
    w.cursor.store(0, std::memory_order_relaxed);
    w.lastExpected = noNode;
    ++w.epoch;
    w.claimNext = 0;
    for (Slot& s : w.slots) release(w, s);
    w.spare.clear();
    w.spareBytes = 0;
    w.handedOut.reset();
    openParent.close();  // the walker's; a worker's goes with the worker or the next walk
}

// A listing to read into: a spare one, or a new one.
std::shared_ptr<Listing> spareListing(Walk& w) {
    if (w.spare.empty()) return std::make_shared<Listing>();
    std::shared_ptr<Listing> listing = std::move(w.spare.back().first);
    w.spareBytes -= w.spare.back().second;
    w.spare.pop_back();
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

int openFolder(const std::string& hostFolder, uint64_t epoch) {
    OpenParent& parent = openParent;
    const size_t slash = hostFolder.rfind('/');
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd;
    if (slash == std::string::npos || slash == 0 || slash + 1 == hostFolder.size()) {
        do fd = ::open(hostFolder.c_str(), flags);
        while (fd < 0 && errno == EINTR);
        return fd;
    }
    const std::string_view above(hostFolder.data(), slash);
    if (parent.fd < 0 || parent.epoch != epoch || parent.host != above) {
        parent.close();
        parent.host = above;
        parent.epoch = epoch;
        do parent.fd = ::open(parent.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (parent.fd < 0 && errno == EINTR);
        if (parent.fd < 0) return -1;
    }
    do fd = ::openat(parent.fd, hostFolder.c_str() + slash + 1, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads a folder of the walk `epoch` into `listing`; false when it cannot be opened or read.
bool readListing(const std::string& hostFolder, uint64_t epoch, Listing& into) {
    const int fd = openFolder(hostFolder, epoch);
    if (fd < 0) return false;
    Listing* listing = &into;
    int err = 0;
    if (!view::readHostNames(fd, hostFolder, listing->names, err)) {
        ::close(fd);
        return false;
    }
    const auto& found = listing->names.names;
    thread_local std::vector<std::string_view> hostNames;
    hostNames.clear();
    for (const view::HostName& n : found) hostNames.push_back(listing->names.nameOf(n));
    listing->dos.resize(found.size());
    names::dosNamesOf(hostNames, listing->dos.data());
    listing->status.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        struct stat st;
        if (fstatat(fd, hostNames[i].data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A listing read into again still holds the status of its last folder's entries.
            const bool denied = errno != ENOENT;
            listing->status[i] = Status{};
            listing->status[i].denied = denied;
            continue;
        }
        listing->status[i] = Status{st.st_mtime, st.st_size, st.st_dev, st.st_mode, true, false};
    }
    ::close(fd);
    return true;
}

// Folders no one has claimed that may be read now: recorded, within the folders ahead of the
// cursor, and while what is held unread stays within its bound. The walker moves the cursor
// without the lock, so a reader that claims works from the one value it read.
uint32_t unclaimed(const Walk& w, uint32_t cursor) {
    if (!w.active || w.heldBytes >= aheadBytes) return 0;
    const size_t next = std::max(w.claimNext, cursor);
    const size_t end = std::min(w.nodes.size(), size_t{cursor} + aheadFolders);
    return next < end ? static_cast<uint32_t>(end - next) : 0;
}

uint32_t unclaimed(const Walk& w) { return unclaimed(w, w.cursor.load(std::memory_order_relaxed)); }

// Whether an idle worker should be woken, told once the lock is let go (a woken thread would
// only wait for it).
bool workerWanted(const Walk& w) { return w.idleWorkers > 0 && unclaimed(w) >= batchFolders; }

// Claims the next unclaimed folder for a reader: its host path in `host`; noNode when none. The
// folder the reader claimed before (`previous`, at `previousHost`) shortens the path's making.
uint32_t claim(Walk& w, SlotState state, std::string& host, uint32_t previous = noNode,
               const std::string& previousHost = {}) {
    const uint32_t cursor = w.cursor.load(std::memory_order_relaxed);
    if (unclaimed(w, cursor) == 0) return noNode;
    const uint32_t node = std::max(w.claimNext, cursor);
    Slot& s = w.slots[node % aheadFolders];
    if (s.node != noNode) release(w, s);  // a folder passed over without being taken
    w.claimNext = node + 1;
    s.node = node;
    s.state = state;
    hostPathAfter(w, node, previous, previousHost, host);
    return node;
}

// A folder read: into its slot unless the walk has moved on. True when the walker waits for it.
bool handIn(Walk& w, uint32_t node, uint64_t epoch, std::shared_ptr<Listing>& listing) {
    Slot& s = w.slots[node % aheadFolders];
    if (w.epoch != epoch || s.node != node) {
        recycle(w, listing);
        return false;  // what is left is dropped by the caller, outside the lock
    }
    s.bytes = listing ? listing->bytes() : 0;
    s.listing = std::move(listing);
    s.state = SlotState::ready;
    w.heldBytes += s.bytes;
    return w.walkerWaitsFor == node;
}

// Reads, for a reader holding the lock, a folder it has claimed (or taken over); the lock is let
// go during the read.
void readClaimed(Walk& w, Guard& guard, uint32_t node, const std::string& host) {
    const uint64_t epoch = w.epoch;
    std::shared_ptr<Listing> listing = spareListing(w);
    guard.unlock();
    const bool read = readListing(host, epoch, *listing);
    guard.lock();
    if (!read) recycle(w, listing);
    const bool walkerWaits = handIn(w, node, epoch, listing);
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
        std::string host;
    };
    std::array<Claim, batchFolders> batch;
    Guard guard(w.lock);
    for (;;) {
        uint32_t claimed = 0;
        while (claimed < batchFolders) {
            batch[claimed].node = claimed == 0 ? claim(w, SlotState::claimed, batch[0].host)
                                               : claim(w, SlotState::claimed, batch[claimed].host,
                                                       batch[claimed - 1].node, batch[claimed - 1].host);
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
            // The walker may have taken it over meanwhile, or the walk ended.
            if (w.epoch != epoch || s.node != batch[i].node || s.state != SlotState::claimed) continue;
            s.state = SlotState::reading;
            readClaimed(w, guard, batch[i].node, batch[i].host);
        }
    }
}

// A forked child has only the thread that forked: the workers, their claims and whatever lock
// one of them held stay behind, so the child starts from a fresh walk with no workers (it starts
// its own when it walks).
void forgetWorkersInChild() {
    Walk& w = theWalk();
    new (&w.lock) Lock();
    new (&w.work) Condition();
    new (&w.done) Condition();
    for (std::thread& t : w.workers) new (&t) std::thread();  // nothing to join in this process
    w.workers.clear();
    w.idleWorkers = 0;
    w.walkerWaitsFor = noNode;
    w.stop = false;
    endWalk(w);
}

// Workers start with the first recorded folders of a walk and end with it. They take no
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
    thread_local std::string host;
    const uint32_t end = std::min(w.claimNext, w.cursor.load(std::memory_order_relaxed) + aheadFolders);
    for (uint32_t node = waited + 1; node < end; ++node) {
        Slot& s = w.slots[node % aheadFolders];
        if (s.node != node || s.state != SlotState::claimed) continue;
        s.state = SlotState::reading;
        hostPathOf(w, node, host);
        readClaimed(w, guard, node, host);
        return true;
    }
    const uint32_t node = claim(w, SlotState::reading, host);
    if (node == noNode) return false;
    readClaimed(w, guard, node, host);
    return true;
}

}  // namespace

// Only the walker changes the recorded folders, their names and the cursor, so it looks at them
// without the lock and takes it only to give back names, which the workers read under it. Before
// that, every worker that claims has seen the cursor at this folder, so it claims no folder
// before it, whose names go.
uint32_t expect(uint8_t drive, const std::vector<std::string>& comps, std::string& hostFolder) {
    Walk& w = theWalk();
    if (!w.active) return noNode;
    if (w.generation != view::generation()) {
        {
            Guard guard(w.lock);
            endWalk(w);
        }
        w.stopWorkers();
        return noNode;
    }
    const uint32_t node = w.cursor.load(std::memory_order_relaxed);
    if (drive != w.drive || node >= w.nodes.size() || !isFolderOf(w, node, comps)) return noNode;
    hostPathAfter(w, node, w.lastExpected, w.lastExpectedPath, hostFolder);
    w.lastExpected = node;
    w.lastExpectedPath = hostFolder;
    // The folders before this one have been searched: those without subfolders need their
    // names no more.
    if (w.names.releasesBefore(node)) {
        Guard guard(w.lock);
        w.names.releaseBefore(node);
    }
    w.cursor.store(node + 1, std::memory_order_relaxed);
    return node;
}

std::shared_ptr<const Listing> take(uint32_t node, const std::string& hostFolder, Status& self, Status& parent) {
    Walk& w = theWalk();
    std::shared_ptr<Listing> listing;
    uint64_t epoch;
    {
        Guard guard(w.lock);
        self = parent = Status{};
        if (node < w.nodes.size()) {
            const Node& n = w.nodes[node];
            self = statusOf(w, n);
            parent = n.parent == noNode ? w.topStatus : statusOf(w, w.nodes[n.parent]);
        }
        recycle(w, w.handedOut);  // the search of the last one is done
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
                listing = std::move(s.listing);
                release(w, s);
                w.handedOut = listing;
                const bool wake = workerWanted(w);
                guard.unlock();
                if (wake) w.work.notify_one();
                return listing;
            }
        } else if (w.claimNext <= node) {
            w.claimNext = node + 1;
        }
        listing = spareListing(w);
        epoch = w.epoch;
        if (w.active) w.handedOut = listing;
        const bool wake = workerWanted(w);
        guard.unlock();
        if (wake) w.work.notify_one();
    }
    if (!readListing(hostFolder, epoch, *listing)) return nullptr;
    return listing;
}

void finished(uint8_t drive, const std::vector<std::string>& comps, const std::string& hostFolder, uint32_t node,
              const Status& self, std::vector<Subfolder>& subfolders) {
    Walk& w = theWalk();
    Guard guard(w.lock);
    if (w.active && w.generation != view::generation()) endWalk(w);
    if (node == noNode) {
        endWalk(w);
        w.active = true;
        w.generation = view::generation();
        w.drive = drive;
        w.topComps = comps;
        w.topHost = hostFolder;
        w.topStatus = self;
    } else {
        if (!w.active || node >= w.nodes.size() || w.nodes[node].recorded) return;
        w.nodes[node].recorded = true;
        if (!subfolders.empty()) w.nodes[node].names = w.names.keep(w.nodes[node].names);
    }
    for (const Subfolder& f : subfolders) {
        if (w.nodes.size() >= maxNodes) break;
        const uint16_t device = deviceOf(w, f.status.dev);
        if (device == noDevice) break;
        const uint32_t next = static_cast<uint32_t>(w.nodes.size());
        w.nodes.push_back(Node{node, w.names.add(f.host, f.dos, next), storedTime(f.status.mtime),
                               static_cast<uint16_t>(f.status.mode), device, false});
    }
    if (w.cursor.load(std::memory_order_relaxed) >= w.nodes.size()) {  // every recorded folder searched: the walk is over
        endWalk(w);
        guard.unlock();
        w.stopWorkers();
        return;
    }
    if (subfolders.empty()) return;
    startWorkers(w);
    const bool wake = workerWanted(w);
    guard.unlock();
    if (wake) w.work.notify_one();
}

// The workers end too, once their reads are done, since what follows may change what they look
// at (the mount table).
void reset() {
    Walk& w = theWalk();
    {
        std::lock_guard guard(w.lock);
        endWalk(w);
    }
    w.stopWorkers();
}

unsigned readAheadWorkers() {
    Walk& w = theWalk();
    std::lock_guard guard(w.lock);
    return w.wanted;
}

void setReadAheadWorkers(unsigned workers) {
    Walk& w = theWalk();
    w.stopWorkers();
    std::lock_guard guard(w.lock);
    w.wanted = workers;
}

}  // namespace platform::walk
