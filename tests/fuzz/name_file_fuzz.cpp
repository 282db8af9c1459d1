// Fuzzes the name-file reader: any entries behind a header that matches a small tracker file
// (its counts, binding, folder table hash and checksum made right, so that the entries are
// decoded) must give a clean refusal or names, never a read or write past a buffer. The first
// byte picks the version (1-5), the second the count of file entries; the names of every file
// record are then asked for forwards and backwards.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include "tests/fuzz/fuzz_drive.h"
#include "qmk/startup.h"
#include "qmk_data/qmk_data.h"
#include "tracker/name_file.h"
#include "tracker/tracker_files.h"

namespace {

std::filesystem::path folder;
std::string tracker;
constexpr uint32_t folders = 3, files = 5;
const char* const shortNames[files] = {"A", "MAKEFILE", "MEETIN~1.DOC", "README~1.MD", "X.C"};

void put32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}
void put64(std::string& out, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

uint64_t wordHash(const std::string& bytes) {
    uint64_t h = 0x243F6A8885A308D3ull;
    for (size_t at = 0; at < bytes.size(); at += 8) {
        uint64_t w = 0;
        for (size_t i = 8; i-- > 0;) w = w << 8 | (at + i < bytes.size() ? static_cast<uint8_t>(bytes[at + i]) : 0);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h = h << 31 | h >> 33;
    }
    h ^= bytes.size();
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ h >> 33;
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return h;
}

// Three folders, one in the other, and five files in them.
std::string trackerBytes() {
    const char* const paths[folders] = {"C:\\", "C:\\PROJEC~1\\", "C:\\PROJEC~1\\SUB\\"};
    std::string out;
    for (const char* path : paths) {
        std::string line(80, ' ');
        line.replace(0, std::strlen(path), path);
        out += line + "\r\n";
    }
    out += "\xFF\xFF";
    for (uint32_t k = 0; k < files; ++k) {
        std::string line(24, '\0');
        line.replace(0, 12, std::string(shortNames[k]) + std::string(12 - std::strlen(shortNames[k]), ' '));
        line[12] = static_cast<char>(1 + k % folders);
        out += line + "\r\n";
    }
    return out;
}

void start() {
    folder = startFuzzDrive("");
    initStartupData();
    tracker = trackerBytes();
    std::ofstream(folder / "T.QMK", std::ios::binary | std::ios::trunc) << tracker;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    if (size < 2) return 0;
    const uint16_t version = static_cast<uint16_t>(1 + data[0] % 5);
    const std::string entries(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string bytes(version == 1 ? nameFileHeaderSizeV1 : nameFileHeaderSize, '\0');
    bytes.replace(0, 8, "QMKNAMES");
    bytes[8] = static_cast<char>(version);
    put32(bytes, 12, folders);
    put32(bytes, 16, files);
    put32(bytes, 28, data[1] % (files + 1));
    const auto hash = [&](const std::string& b) { return version >= 3 ? wordHash(b) : fnv1a(b); };
    put64(bytes, 20, hash(tracker));
    if (version >= 2) {
        put64(bytes, 32, hash(tracker.substr(0, folders * directoryLineSize + 2)));
        put64(bytes, 40, hash(entries + bytes.substr(0, 40)));
    }
    bytes += entries;
    std::ofstream(folder / "T.QMN", std::ios::binary | std::ios::trunc) << bytes;

    HostNames names;
    if (names.load("D:\\T.QMK") == HostNames::Load::loaded) {
        std::string path;
        for (uint32_t d = 0; d <= folders + 1; ++d) (void)names.folderPath(d);
        for (uint32_t k = 0; k < 2 * files; ++k) {
            const uint32_t index = k < files ? k : 2 * files - 1 - k;
            char shortName[12];
            std::memset(shortName, ' ', sizeof shortName);
            std::memcpy(shortName, shortNames[index], std::strlen(shortNames[index]));
            names.filePath(index, 1 + index % folders, shortName, path);
            (void)names.keptName(index, shortName);
        }
    }
    uint32_t records = 0, named = 0;
    (void)HostNames::trackerCut("D:\\T.QMK", folders, files - 1, records, named);  // as if cut: read whole
    return 0;
}
