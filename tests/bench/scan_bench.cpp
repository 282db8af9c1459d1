// The whole-drive scan against the tools that walk a tree for a living, on realistic trees.
//
//   scan_bench [--runs N] [--cpus SET] [--only T1,...] [--against BUILD] [--clean] [WORKDIR]
//                                                                              side by side, medians
//   scan_bench tree DIR FOLDERS FILES                                          make a tree
//   scan_bench floor DIR                                                       the floor walker
//
// The trees come from a fixed seed: T1 has 20,000 folders below its root and 200,000 files of
// 0-4 KiB, T2 40,000 and 400,000, T3 2,000 folders with 600,000 files (crowded folders), T5 60,000
// and 2,000,000, W1 200,000 and 2,000,000 (more than a classic tracker file numbers); half the
// names are long lower-case ones (aliased in the DOS view), folders nest up to six deep,
// modification times are scattered over 36 years. They are made once under WORKDIR (default
// /tmp/qm-scan-bench) and kept for the next run unless --clean.
//
// Every tool runs as a child with its output thrown away: the floor walker (one open, the
// directory reads and one close per folder, one fstatat per entry: what any walk must pay),
// find -printf, bfs -printf, mtree -c, the DOS-view walk (dos_walk) and qmk /SCAN /QUIET on a
// drive C: mapped to the tree. A warm-up run of each, then N rounds taking every tool in turn,
// so all see the same page cache and load; the table shows the median wall time, user and
// system time, peak resident memory and voluntary context switches of each, with ratios to
// find, and a line per target that says whether it is met. The runner keeps itself (and so every
// child) on the CPU set of --cpus: a list such as "5-8" or "11,12,13,14", or a count N for the
// last N CPUs the runner may use (default 4: the low CPUs carry most of the machine's other
// work); "all" leaves the mask alone. qmk runs once more per round on the set's first CPU, where
// it scans on one thread. With --against, the qmk of another build folder (an earlier version)
// runs beside this one in every round, on the set and on one CPU, and the runner says whether
// the two wrote the same tracker and name files and how their times compare.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qmk_data/config_record.h"

namespace fs = std::filesystem;

namespace {

// ---- The tree generator ---------------------------------------------------------------------

// splitmix64: the same sequence on every machine and library.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

std::string base36(uint32_t v, size_t width, bool upper) {
    const char* digits = upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), digits[v % 36]);
        v /= 36;
    } while (v != 0);
    while (out.size() < width) out.insert(out.begin(), '0');
    return out;
}

// A name unique in the tree through its serial number: a long lower-case one (which the DOS view
// aliases) or an 8.3 upper-case one (which it shows as it is).
std::string makeName(Random& r, uint32_t serial, bool file) {
    static const char* const longExts[] = {".txt", ".json", ".html", ".cpp", ".png", ".conf", ".tar.gz", ""};
    static const char* const shortExts[] = {".DAT", ".TXT", ".EXE", ".DOC", ".BAS", ".SYS", ".INI", ""};
    if (r.below(2) == 0) {
        std::string name;
        const uint32_t words = 1 + r.below(3);
        for (uint32_t w = 0; w < words; ++w) {
            const uint32_t letters = 3 + r.below(8);
            for (uint32_t i = 0; i < letters; ++i) name.push_back(static_cast<char>('a' + r.below(26)));
            name.push_back(w + 1 < words ? '-' : '_');
        }
        name += base36(serial, 4, false);
        if (file) name += longExts[r.below(8)];
        return name;
    }
    std::string name(1, static_cast<char>('A' + r.below(26)));
    const uint32_t letters = r.below(4);
    for (uint32_t i = 0; i < letters; ++i) name.push_back(static_cast<char>('A' + r.below(26)));
    name += base36(serial, 3, true);
    if (file) name += shortExts[r.below(8)];
    return name;
}

bool writeTree(const fs::path& dir, uint32_t folders, uint32_t files) {
    Random r{0x51C0FFEEull ^ (uint64_t{folders} << 32) ^ files};
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Folder {
        std::string path;
        uint32_t depth;
    };
    std::vector<Folder> all{{dir.string(), 0}};
    std::vector<uint32_t> open{0};  // folders that may still get subfolders (depth below 6)
    uint32_t serial = 0;
    for (uint32_t i = 0; i < folders; ++i) {
        const uint32_t parent = open[r.below(static_cast<uint32_t>(open.size()))];
        Folder f{all[parent].path + "/" + makeName(r, serial++, false), all[parent].depth + 1};
        if (::mkdir(f.path.c_str(), 0755) != 0) {
            std::perror(f.path.c_str());
            return false;
        }
        if (f.depth < 6) open.push_back(static_cast<uint32_t>(all.size()));
        all.push_back(std::move(f));
    }
    static char content[4096];
    std::memset(content, 'q', sizeof content);
    const int64_t from = 631152000;  // 1990-01-01
    const int64_t span = 1796083200 - from;  // to 2026-12-01
    for (uint32_t i = 0; i < files; ++i) {
        const std::string& folder = all[r.below(static_cast<uint32_t>(all.size()))].path;
        const std::string path = folder + "/" + makeName(r, serial++, true);
        const uint32_t size = r.below(4097);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content, size) != static_cast<ssize_t>(size)) {
            std::perror(path.c_str());
            return false;
        }
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(from + static_cast<int64_t>(r.next() % span));
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::futimens(fd, times);
        ::close(fd);
    }
    return true;
}

// ---- The floor walker -----------------------------------------------------------------------

int floorWalk(const char* top) {
    std::deque<std::string> queue{top};
    static char buffer[1 << 16];
    unsigned long long folders = 0, files = 0, bytes = 0;
    while (!queue.empty()) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ++folders;
        for (;;) {
            const ssize_t n = getdents64(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                struct stat st;
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISDIR(st.st_mode)) {
                    queue.push_back(folder + "/" + name);
                } else {
                    ++files;
                    bytes += static_cast<unsigned long long>(st.st_size);
                }
            }
        }
        ::close(fd);
    }
    std::printf("%llu folders, %llu files, %llu bytes\n", folders, files, bytes);
    return 0;
}

// ---- The runner -----------------------------------------------------------------------------

struct Sample {
    double wall = 0, user = 0, sys = 0;
    double peakMiB = 0;
    double switches = 0;  // voluntary context switches
};

using Args = std::vector<std::string>;

struct Tool {
    std::string label;
    std::vector<std::string> argv;
    std::vector<std::string> env;          // added to the environment
    std::string workDir;                   // empty: stay
    bool oneCpu = false;
    bool detach = false;                   // no controlling terminal (as under cron)
    std::function<void()> before;          // runs before each run (not timed)
    fs::path keepAs;                       // the warm-up's tracker and name file kept as this (.QMK, .QMN)
    std::vector<Sample> samples;
    bool failed = false;

    Tool(std::string l, std::vector<std::string> a, std::vector<std::string> e = {})
        : label(std::move(l)), argv(std::move(a)), env(std::move(e)) {}
};

// A child's peak memory from wait4 would include the runner's own pages, copied at the fork; GNU
// time, started in between, reports the tool's alone (and its context switches without its own).
// Its own time is too small to show.
std::string peakFile;

double toSeconds(const struct timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

bool runOnce(Tool& tool, Sample& out) {
    if (tool.before) tool.before();
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        if (tool.detach) setsid();
        if (tool.oneCpu) {
            cpu_set_t mask;
            sched_getaffinity(0, sizeof mask, &mask);
            int first = 0;
            while (first < CPU_SETSIZE && !CPU_ISSET(first, &mask)) ++first;
            CPU_ZERO(&mask);
            CPU_SET(first, &mask);
            sched_setaffinity(0, sizeof mask, &mask);
        }
        if (!tool.workDir.empty() && chdir(tool.workDir.c_str()) != 0) _exit(127);
        for (const std::string& e : tool.env) putenv(const_cast<char*>(e.c_str()));
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char*> args;
        if (!peakFile.empty())
            for (const char* a : {"/usr/bin/time", "-o", peakFile.c_str(), "-f", "%M %w"})
                args.push_back(const_cast<char*>(a));
        for (const std::string& a : tool.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    out.wall = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    out.user = toSeconds(usage.ru_utime);
    out.sys = toSeconds(usage.ru_stime);
    out.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    out.switches = static_cast<double>(usage.ru_nvcsw);
    if (!peakFile.empty()) {
        long kib = 0, switches = 0;
        if (std::ifstream in{peakFile}; in >> kib >> switches) {
            out.peakMiB = static_cast<double>(kib) / 1024.0;
            out.switches = static_cast<double>(switches);
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

Sample medianOf(const std::vector<Sample>& samples) {
    std::vector<double> wall, user, sys, peak, switches;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        user.push_back(s.user);
        sys.push_back(s.sys);
        peak.push_back(s.peakMiB);
        switches.push_back(s.switches);
    }
    return Sample{median(wall), median(user), median(sys), median(peak), median(switches)};
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    while (i <= all.size()) {
        const size_t j = std::min(all.find(':', i), all.size());
        if (access((all.substr(i, j - i) + "/" + program).c_str(), X_OK) == 0) return true;
        i = j + 1;
    }
    return false;
}

struct TreeShape {
    const char* name;
    uint32_t folders, files;
    bool cpuTargets;  // the CPU targets hold on this tree (the crowded one has the memory target only)
};

struct Result {
    Sample qmk, qmkOneCpu, find;
    bool ran = false;
};

// The files of two runs, byte for byte.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    return std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
}

// Builds (once) the tree and the qmk working folder of one size.
bool prepare(const fs::path& work, const TreeShape& shape, fs::path& tree, fs::path& qmkWork) {
    tree = work / shape.name;
    qmkWork = work / (std::string(shape.name) + "-qmk");
    const fs::path marker = work / (std::string(shape.name) + ".complete");
    const std::string stamp = std::to_string(shape.folders) + " " + std::to_string(shape.files) + " 1\n";
    std::string have;
    if (std::ifstream in{marker}; in) std::getline(in, have);
    if (have + "\n" != stamp) {
        std::printf("making %s (%u folders, %u files) in %s ...\n", shape.name, shape.folders, shape.files, tree.c_str());
        std::fflush(stdout);
        if (!writeTree(tree, shape.folders, shape.files)) return false;
        std::ofstream(marker) << stamp;
    }
    fs::create_directories(qmkWork / "PC1");
    // QMK.CFG: the tracker folder D:\ (the working folder), PC name PC1, no drive lists, so that
    // the fixed drive C: (the tree) is the one scanned.
    ConfigRecord config = builtInConfiguration();
    setConfigField(config.scanDirectory, "D:\\");
    setConfigField(config.reportPath, "D:\\");
    setConfigField(config.pcName, "PC1");
    std::ofstream(qmkWork / "QMK.CFG", std::ios::binary).write(reinterpret_cast<const char*>(&config), sizeof config);
    return true;
}

void verdictLine(const char* what, double value, const char* unit, double limit, const char* note = "") {
    std::printf("  target %-44s %8.3f%s <= %.3f%s: %s%s\n", what, value, unit, limit, unit,
                value <= limit ? "met" : "MISSED", note);
}

Result runTree(const fs::path& work, const TreeShape& shape, int runs, const fs::path& self, const fs::path& build,
               const fs::path& against, int cpus) {
    Result result;
    fs::path tree, qmkWork;
    if (!prepare(work, shape, tree, qmkWork)) return result;
    const std::string printf = "%p %s %T@ %m\n";
    const std::string drives = "QUILLMARK_DRIVES=C=" + tree.string() + ";D=" + qmkWork.string() + ",removable";
    const fs::path trackers = qmkWork / "PC1";
    auto clearTrackers = [trackers] {
        for (const auto& e : fs::directory_iterator(trackers)) fs::remove(e.path());
    };

    std::vector<Tool> tools;
    tools.emplace_back("floor walker", Args{self.string(), "floor", tree.string()});
    tools.emplace_back("find -printf", Args{"find", tree.string(), "-printf", printf}, Args{"LC_ALL=C"});
    if (onPath("bfs"))
        tools.emplace_back("bfs -printf", Args{"bfs", tree.string(), "-printf", printf}, Args{"LC_ALL=C"});
    else
        std::printf("bfs is not installed: left out (Debian package bfs)\n");
    if (onPath("mtree"))
        tools.emplace_back("mtree -c", Args{"mtree", "-c", "-p", tree.string()});
    else
        std::printf("mtree is not installed: left out (Debian package mtree-netbsd)\n");
    const fs::path dosWalk = build / "tests/bench/dos_walk";
    if (fs::exists(dosWalk))
        tools.emplace_back("DOS-view walk", Args{dosWalk.string(), tree.string()},
                           Args{"QUILLMARK_DRIVES=C=" + tree.string()});
    else
        std::printf("%s is not built: the DOS-view walk is left out\n", dosWalk.c_str());
    const size_t qmkAt = tools.size();
    for (const fs::path& from : {build, against}) {
        if (from.empty()) continue;
        for (const bool oneCpu : {false, true}) {
            const bool other = from == against;
            Tool& t = tools.emplace_back(oneCpu ? "  the same on 1 CPU" : other ? "qmk of --against" : "qmk /SCAN /QUIET",
                                         Args{(from / "qmk").string(), "/SCAN", "/QUIET"}, Args{drives});
            t.workDir = qmkWork.string();
            t.oneCpu = oneCpu;
            t.detach = true;
            t.before = clearTrackers;
            t.keepAs = work / (std::string(shape.name) + (other ? "-against" : "") + (oneCpu ? "-1cpu" : ""));
        }
    }

    for (Tool& t : tools) {
        Sample warm;
        if (!runOnce(t, warm)) {
            std::printf("%s failed; left out\n", t.label.c_str());
            t.failed = true;
        }
        // The tracker file of this tree and its name file, kept to compare the bytes of two
        // versions of qmk.
        if (!t.keepAs.empty())
            for (const auto& e : fs::directory_iterator(trackers))
                if (e.path().extension() == ".QMK" || e.path().extension() == ".QMN")
                    fs::copy_file(e.path(), fs::path(t.keepAs).replace_extension(e.path().extension()),
                                  fs::copy_options::overwrite_existing);
    }
    for (int round = 0; round < runs; ++round)
        for (Tool& t : tools) {
            if (t.failed) continue;
            Sample s;
            if (!runOnce(t, s)) t.failed = true;
            t.samples.push_back(s);
        }

    const Tool* find = nullptr;
    const Tool* bfs = nullptr;
    for (const Tool& t : tools) {
        if (t.label == "find -printf" && !t.failed) find = &t;
        if (t.label == "bfs -printf" && !t.failed) bfs = &t;
    }
    const Sample f = find ? medianOf(find->samples) : Sample{};
    std::printf("\n%s: %u folders, %u files in %s; medians of %d, warm cache\n", shape.name, shape.folders + 1,
                shape.files, tree.c_str(), runs);
    std::printf("%-22s %8s %7s %8s %8s %9s %7s %9s %8s\n", "", "wall s", "x find", "user s", "sys s", "user+sys",
                "x find", "peak MiB", "vol. cs");
    for (const Tool& t : tools) {
        if (t.failed) {
            std::printf("%-22s failed\n", t.label.c_str());
            continue;
        }
        const Sample m = medianOf(t.samples);
        std::printf("%-22s %8.3f %7.2f %8.3f %8.3f %9.3f %7.2f %9.1f %8.0f\n", t.label.c_str(), m.wall,
                    f.wall > 0 ? m.wall / f.wall : 0, m.user, m.sys, m.user + m.sys,
                    f.user + f.sys > 0 ? (m.user + m.sys) / (f.user + f.sys) : 0, m.peakMiB, m.switches);
    }
    if (tools[qmkAt].failed || !find) return result;
    result.ran = true;
    result.find = f;
    result.qmk = medianOf(tools[qmkAt].samples);
    result.qmkOneCpu = medianOf(tools[qmkAt + 1].samples);
    const Sample& q = result.qmk;
    const Sample& one = result.qmkOneCpu;
    if (shape.cpuTargets) {
        verdictLine("one CPU: user+sys / find's", (one.user + one.sys) / (f.user + f.sys), "x", 0.90);
        // From the clock's accounting; the profile's share of user-space samples is the closer look.
        verdictLine("one CPU: user time / user+sys", 100 * one.user / (one.user + one.sys), "%", 12);
        const char* note = cpus == 4 ? "" : " (the set is not 4 CPUs)";
        verdictLine("read-ahead: wall / find's", q.wall / f.wall, "x", 0.30, note);
        verdictLine("read-ahead: user+sys / one CPU's", (q.user + q.sys) / (one.user + one.sys), "x", 1.05, note);
        if (bfs) verdictLine("read-ahead: wall / bfs's", q.wall / medianOf(bfs->samples).wall, "x", 1.00, note);
    }
    const double budget = (32.0 * shape.files + 100.0 * (shape.folders + 1)) / 1048576.0 + 8;
    verdictLine("peak (32 B/file + 100 B/folder + 8 MiB)", std::max(q.peakMiB, one.peakMiB), " MiB", budget);
    if (!against.empty() && !tools[qmkAt + 2].failed && !tools[qmkAt + 3].failed) {
        const Sample b = medianOf(tools[qmkAt + 2].samples);
        const Sample bOne = medianOf(tools[qmkAt + 3].samples);
        bool same = true;
        for (const char* run : {"", "-1cpu", "-against", "-against-1cpu"})
            for (const char* ext : {".QMK", ".QMN"})
                same = same && sameBytes(work / (std::string(shape.name) + ext),
                                         work / (std::string(shape.name) + run + ext));
        std::printf("  against %s: wall %.3fx, user+sys %.3fx; on 1 CPU user+sys %.3fx; peak %.3fx; "
                    "tracker and name files %s\n",
                    against.c_str(), q.wall / b.wall, (q.user + q.sys) / (b.user + b.sys),
                    (one.user + one.sys) / (bOne.user + bOne.sys), q.peakMiB / b.peakMiB,
                    same ? "the same bytes" : "DIFFER");
    }
    return result;
}

// The runner's CPU set from --cpus: "all", a count of the last CPUs allowed, or a list of CPUs
// and ranges ("5-8", "3,11-14"). False for a text that is none of these or names no allowed CPU.
bool cpuSetOf(const std::string& text, const cpu_set_t& allowed, cpu_set_t& out) {
    CPU_ZERO(&out);
    if (text == "all") {
        out = allowed;
        return CPU_COUNT(&out) > 0;
    }
    if (!text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos) {
        int wanted = std::atoi(text.c_str());
        for (int c = CPU_SETSIZE - 1; c >= 0 && wanted > 0; --c)
            if (CPU_ISSET(c, &allowed)) {
                CPU_SET(c, &out);
                --wanted;
            }
        return CPU_COUNT(&out) > 0;
    }
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, end - at);
        const size_t dash = part.find('-');
        const std::string first = part.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : part.substr(dash + 1);
        const auto number = [](const std::string& t) {
            return t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos
                       ? -1 : std::atoi(t.c_str());
        };
        const int from = number(first), to = number(last);
        if (from < 0 || to < from || to >= CPU_SETSIZE) return false;
        for (int c = from; c <= to; ++c) {
            if (!CPU_ISSET(c, &allowed)) return false;
            CPU_SET(c, &out);
        }
        at = end + 1;
    }
    return CPU_COUNT(&out) > 0;
}

std::string cpuListOf(const cpu_set_t& set) {
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!out.empty()) out += ',';
        out += std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
        c = last;
    }
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: scan_bench [--runs N] [--cpus all|N|LIST] [--only T1,T2,T3,T5,W1] [--against BUILD] [--clean]\n"
                 "                  [WORKDIR]\n"
                 "       scan_bench tree DIR FOLDERS FILES\n"
                 "       scan_bench floor DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "floor") == 0) return argc == 3 ? floorWalk(argv[2]) : usage();
    if (argc >= 2 && std::strcmp(argv[1], "tree") == 0) {
        if (argc != 5) return usage();
        const auto count = [](const char* text) { return static_cast<uint32_t>(std::atoi(text)); };
        return writeTree(argv[2], count(argv[3]), count(argv[4])) ? 0 : 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while it runs
    int runs = 9;
    std::string cpuText = "4";
    bool clean = false;
    std::string only;
    fs::path against;
    fs::path work = "/tmp/qm-scan-bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cpus" && i + 1 < argc) cpuText = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--against" && i + 1 < argc) against = fs::absolute(argv[++i]);
        else if (a == "--clean") clean = true;
        else if (!a.empty() && a[0] != '-') work = a;
        else return usage();
    }
    cpu_set_t allowed, chosen;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::perror("sched_getaffinity");
        return 1;
    }
    if (!cpuSetOf(cpuText, allowed, chosen)) {
        std::fprintf(stderr, "--cpus %s: not a CPU set of this machine (may use %s)\n", cpuText.c_str(),
                     cpuListOf(allowed).c_str());
        return 2;
    }
    if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) {
        std::perror("sched_setaffinity");
        return 1;
    }
    const int cpus = CPU_COUNT(&chosen);
    int first = 0;
    while (!CPU_ISSET(first, &chosen)) ++first;
    std::printf("running on CPU%s %s (%d of the %d allowed); one-CPU runs on CPU %d\n", cpus == 1 ? "" : "s",
                cpuListOf(chosen).c_str(), cpus, CPU_COUNT(&allowed), first);
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path build = self.parent_path().parent_path().parent_path();  // <build>/tests/bench/scan_bench
    if (!fs::exists(build / "qmk")) {
        std::fprintf(stderr, "no qmk beside the benchmark in %s\n", build.c_str());
        return 1;
    }
    if (!against.empty() && !fs::exists(against / "qmk")) {
        std::fprintf(stderr, "no qmk in %s\n", against.c_str());
        return 1;
    }
    fs::create_directories(work);
    if (access("/usr/bin/time", X_OK) == 0) peakFile = (work / "peak").string();
    else std::printf("GNU time is not installed: peak memory includes the runner's own (Debian package time)\n");
    // T5 and W1 (a server's tree, past the classic folder limit: a wide tracker file) take
    // gigabytes and minutes to make: they run only when --only names them.
    const TreeShape shapes[] = {{"T1", 20'000, 200'000, true}, {"T2", 40'000, 400'000, true},
                                {"T3", 2'000, 600'000, false}, {"T5", 60'000, 2'000'000, false},
                                {"W1", 200'000, 2'000'000, false}};
    constexpr int shapeCount = sizeof shapes / sizeof shapes[0];
    Result results[shapeCount];
    for (int i = 0; i < shapeCount; ++i)
        if ((only.empty() && i < 3) || ("," + only + ",").find(std::string(",") + shapes[i].name + ",") != std::string::npos)
            results[i] = runTree(work, shapes[i], runs, self, build, against, cpus);
    if (results[0].ran && results[1].ran) {
        const Sample& a = results[0].qmk;
        const Sample& b = results[1].qmk;
        std::printf("\nT2 / T1 for qmk: wall %.2fx, user+sys %.2fx (<= 2.10: %s)\n", b.wall / a.wall,
                    (b.user + b.sys) / (a.user + a.sys),
                    b.wall <= 2.1 * a.wall && b.user + b.sys <= 2.1 * (a.user + a.sys) ? "met" : "MISSED");
    }
    if (clean) {
        for (const TreeShape& s : shapes) {
            fs::remove_all(work / s.name);
            fs::remove_all(work / (std::string(s.name) + "-qmk"));
            fs::remove(work / (std::string(s.name) + ".complete"));
        }
    } else {
        std::printf("trees kept in %s for the next run (--clean removes them)\n", work.c_str());
    }
    return 0;
}
