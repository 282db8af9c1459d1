// The walk's recorded folders and the worker threads that read them ahead of the walker. One
// lock guards everything here; the workers hold it only to take a folder and to hand in what
// they read, never while they read.
#include "platform/detail/walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace platform::walk {

namespace {

// How far the workers may be ahead of the walker: in folders, and in entries held unread.
constexpr uint32_t aheadFolders = 256;
constexpr size_t aheadEntries = 1 << 16;
// The walker wakes idle workers once per this many folders, not for every one.
constexpr uint32_t wakeStep = 32;
// Folders recorded at most: past this a walk of a huge tree takes the usual way.
constexpr size_t maxNodes = 1 << 20;

struct Node {
    uint32_t parent;  // noNode: the walk's top folder
    uint32_t names;   // offset in the arena: host name, NUL, DOS name, NUL
    mode_t mode;
    time_t mtime;
    dev_t dev;
    bool recorded;    // its own subfolders are recorded
};

struct Slot {
    uint32_t node = noNode;
    bool ready = false;
    size_t entries = 0;
    std::shared_ptr<const Listing> listing;  // nullptr when ready: the read failed
};

unsigned defaultWorkers() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    const int cpus = CPU_COUNT(&set);
    return cpus <= 1 ? 0 : static_cast<unsigned>(std::min(cpus - 1, 3));
}

struct Walk {
    std::mutex lock;
    std::condition_variable work;  // for the workers: a folder to read, or stop
    std::condition_variable done;  // for the walker: a folder has been read

    bool active = false;
    uint64_t generation = 0;       // of the DOS view when the walk started
    uint8_t drive = 0;
    std::vector<std::string> topComps;
    std::string topHost;
    Status topStatus;
    std::vector<Node> nodes;       // in the order found
    std::string arena;
    uint32_t cursor = 0;           // the node the next search is expected for

    uint64_t epoch = 0;            // rises with every walk, so that reads for an old one are dropped
    uint32_t claimNext = 0;        // the next node a worker reads
    size_t heldEntries = 0;
    std::array<Slot, aheadFolders> slots;
    unsigned wanted = defaultWorkers();
    std::vector<std::thread> workers;
    bool stop = false;
    // Waiting on either side, so that a wake-up (a system call) is made only for someone.
    unsigned idleWorkers = 0;
    bool walkerWaiting = false;

    void wakeWorkers() {
        if (idleWorkers > 0) work.notify_all();
    }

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

const char* hostName(const Walk& w, uint32_t node) { return w.arena.data() + w.nodes[node].names; }
const char* dosName(const Walk& w, uint32_t node) {
    const char* host = hostName(w, node);
    return host + std::strlen(host) + 1;
}

std::string hostPathOf(const Walk& w, uint32_t node) {
    std::vector<uint32_t> chain;
    for (uint32_t n = node; n != noNode; n = w.nodes[n].parent) chain.push_back(n);
    std::string path = w.topHost;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (path.back() != '/') path.push_back('/');
        path += hostName(w, *it);
    }
    return path;
}

bool isFolderOf(const Walk& w, uint32_t node, const std::vector<std::string>& comps) {
    size_t k = comps.size();
    for (uint32_t n = node; n != noNode; n = w.nodes[n].parent) {
        if (k <= w.topComps.size() || comps[k - 1] != dosName(w, n)) return false;
        --k;
    }
    return k == w.topComps.size() && std::equal(w.topComps.begin(), w.topComps.end(), comps.begin());
}

void release(Walk& w, Slot& s) {
    if (s.ready) w.heldEntries -= s.entries;
    s = Slot{};
}

void endWalk(Walk& w) {
    w.active = false;
    std::vector<Node>().swap(w.nodes);
    std::string().swap(w.arena);
    w.topComps.clear();
    w.cursor = 0;
    ++w.epoch;
    w.claimNext = 0;
    for (Slot& s : w.slots) release(w, s);
}

std::shared_ptr<const Listing> readListing(const std::string& hostFolder) {
    int fd;
    do fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    auto listing = std::make_shared<Listing>();
    int err = 0;
    listing->folder = view::readNames(hostFolder, err, fd);
    if (listing->folder) {
        const auto& entries = listing->folder->entries;
        listing->status.resize(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            struct stat st;
            if (fstatat(fd, entries[i].host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                listing->status[i].denied = errno != ENOENT;
                continue;
            }
            listing->status[i] = Status{true, st.st_mode, st.st_mtime, st.st_size, st.st_dev};
        }
    }
    ::close(fd);
    if (!listing->folder) return nullptr;
    return listing;
}

// The next node a worker may read, or noNode.
uint32_t claimable(const Walk& w) {
    const uint32_t next = std::max(w.claimNext, w.cursor);
    if (!w.active || next >= w.nodes.size() || next >= w.cursor + aheadFolders || w.heldEntries >= aheadEntries)
        return noNode;
    return w.slots[next % aheadFolders].node == noNode ? next : noNode;
}

// Reads the next folder that may be read ahead into its slot; false when there is none. Called
// with the lock held, which is let go during the read.
bool readAhead(Walk& w, std::unique_lock<std::mutex>& guard) {
    const uint32_t node = claimable(w);
    if (node == noNode) return false;
    w.claimNext = node + 1;
    Slot& s = w.slots[node % aheadFolders];
    s.node = node;
    const std::string host = hostPathOf(w, node);
    const uint64_t epoch = w.epoch;
    guard.unlock();
    std::shared_ptr<const Listing> listing = readListing(host);
    guard.lock();
    if (w.epoch == epoch && s.node == node) {
        s.listing = std::move(listing);
        s.entries = s.listing ? s.listing->status.size() : 0;
        s.ready = true;
        w.heldEntries += s.entries;
    }
    if (w.walkerWaiting) w.done.notify_one();
    return true;
}

void workerLoop(Walk& w) {
    std::unique_lock guard(w.lock);
    for (;;) {
        ++w.idleWorkers;
        w.work.wait(guard, [&] { return w.stop || claimable(w) != noNode; });
        --w.idleWorkers;
        if (w.stop) return;
        readAhead(w, guard);
    }
}

// A forked child has only the thread that forked: the workers, their claims and whatever lock
// one of them held stay behind, so the child starts from a fresh walk with no workers (it starts
// its own when it walks).
void forgetWorkersInChild() {
    Walk& w = theWalk();
    new (&w.lock) std::mutex();
    new (&w.work) std::condition_variable();
    new (&w.done) std::condition_variable();
    for (std::thread& t : w.workers) new (&t) std::thread();  // nothing to join in this process
    w.workers.clear();
    w.idleWorkers = 0;
    w.walkerWaiting = false;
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
    while (w.workers.size() < w.wanted) w.workers.emplace_back(workerLoop, std::ref(w));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

uint32_t expect(uint8_t drive, const std::vector<std::string>& comps, std::string& hostFolder) {
    Walk& w = theWalk();
    std::unique_lock guard(w.lock);
    if (!w.active) return noNode;
    if (w.generation != view::generation()) {
        endWalk(w);
        guard.unlock();
        w.stopWorkers();
        return noNode;
    }
    if (drive != w.drive || w.cursor >= w.nodes.size() || !isFolderOf(w, w.cursor, comps)) return noNode;
    hostFolder = hostPathOf(w, w.cursor);
    const uint32_t node = w.cursor++;
    if (w.cursor % wakeStep == 0) w.wakeWorkers();
    return node;
}

std::shared_ptr<const Listing> take(uint32_t node, const std::string& hostFolder) {
    Walk& w = theWalk();
    {
        std::unique_lock guard(w.lock);
        Slot& s = w.slots[node % aheadFolders];
        if (s.node == node) {
            // While a worker reads it, the walker reads the folders after it rather than sleep:
            // a wake-up can take longer than reading a folder.
            while (!s.ready && s.node == node) {
                if (readAhead(w, guard)) continue;
                w.walkerWaiting = true;
                w.done.wait(guard, [&] { return s.ready || s.node != node || claimable(w) != noNode; });
                w.walkerWaiting = false;
            }
            if (s.node == node) {
                std::shared_ptr<const Listing> listing = std::move(s.listing);
                release(w, s);
                return listing;
            }
        } else if (w.claimNext <= node) {
            w.claimNext = node + 1;
        }
    }
    return readListing(hostFolder);
}

Status statusOf(uint32_t node) {
    Walk& w = theWalk();
    std::lock_guard guard(w.lock);
    if (node >= w.nodes.size()) return Status{};
    const Node& n = w.nodes[node];
    return Status{true, n.mode, n.mtime, 0, n.dev};
}

Status parentStatusOf(uint32_t node) {
    Walk& w = theWalk();
    uint32_t parent;
    {
        std::lock_guard guard(w.lock);
        if (node >= w.nodes.size()) return Status{};
        parent = w.nodes[node].parent;
        if (parent == noNode) return w.topStatus;
    }
    return statusOf(parent);
}

void finished(uint8_t drive, const std::vector<std::string>& comps, const std::string& hostFolder, uint32_t node,
              const Status& self, std::vector<Subfolder>& subfolders) {
    Walk& w = theWalk();
    std::unique_lock guard(w.lock);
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
    }
    for (const Subfolder& f : subfolders) {
        if (w.nodes.size() >= maxNodes) break;
        w.nodes.push_back(Node{node, static_cast<uint32_t>(w.arena.size()), f.status.mode, f.status.mtime,
                               f.status.dev, false});
        w.arena.append(f.host).push_back('\0');
        w.arena.append(f.dos).push_back('\0');
    }
    if (w.cursor >= w.nodes.size()) {  // every recorded folder searched: the walk is over
        endWalk(w);
        guard.unlock();
        w.stopWorkers();
        return;
    }
    if (subfolders.empty()) return;
    startWorkers(w);
    w.wakeWorkers();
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
