/*
 * Turns a ScanSummary into its 80-byte record and back, and writes that record to a replacement
 * file beside the tracker file. Encoding and decoding share the same fixed offsets, so a change to
 * one needs the same change in the other. Decoding refuses a record before it reads any count,
 * unless size, magic, version, checksum and unused bits all agree. The caller of prepareSummary
 * still has to commit the handle it gets.
 */
#include "tracker/scan_summary.h"
#include <algorithm>
#include <cstring>
#include "platform/dos/dos.h"
#include "runtime/dos_services.h"

ScanSummary savedSummary;

namespace {

constexpr char magic[8] = {'Q', 'M', 'K', 'S', 'U', 'M', 'R', 'Y'};
constexpr size_t checksumOffset = 76;
constexpr size_t baselineOffset = 64;
// One less than the field in ScanSummary: a 12-character name fills the stored field with no NUL
// after it.
constexpr size_t baselineSize = 12;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    // Each byte is widened before its shift, so a top byte of 80h or more never reaches the sign
    // bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

// A path with no dot is kept whole and gets the extension appended, as rfind then gives npos.
std::string summaryFilePath(const std::string& trackerPath) {
    return trackerPath.substr(0, trackerPath.rfind('.')) + summaryFileExtension;
}

void encodeSummary(const ScanSummary& s, uint8_t (&out)[summarySize]) {
    // Clearing first leaves byte 19 and the rest of a short name zero, as decodeSummary demands.
    std::memset(out, 0, sizeof out);
    std::memcpy(out, magic, sizeof magic);
    put16(out + 8, summaryVersion);
    put16(out + 10, static_cast<uint16_t>((s.compared ? 1 : 0) | (s.wide ? 2 : 0)));
    put16(out + 12, s.year);
    out[14] = s.month;
    out[15] = s.day;
    out[16] = s.hour;
    out[17] = s.minute;
    out[18] = s.second;
    put32(out + 20, s.folders);
    put32(out + 24, s.files);
    put32(out + 28, static_cast<uint32_t>(s.trackerSize));
    put32(out + 32, static_cast<uint32_t>(s.trackerSize >> 32));
    put32(out + 36, s.unreadFolders);
    put32(out + 40, s.patterns);
    const uint32_t counts[5] = {s.modified, s.touched, s.newFiles, s.missing, s.moved};
    for (int i = 0; i < 5; ++i) put32(out + 44 + 4 * i, counts[i]);
    std::memcpy(out + baselineOffset, s.baseline, strnlen(s.baseline, baselineSize));
    // Comes last, since the sum covers every byte stored before it.
    put32(out + checksumOffset, fnv1a(out, checksumOffset));
}

bool decodeSummary(const uint8_t* b, size_t size, ScanSummary& s) {
    // The size is tested first, so the reads after it stay inside the buffer.
    if (size != summarySize || std::memcmp(b, magic, sizeof magic) != 0 || get16(b + 8) != summaryVersion ||
        get32(b + checksumOffset) != fnv1a(b, checksumOffset) || (get16(b + 10) & ~3u) != 0 || b[19] != 0)
        return false;
    // From here on a false return leaves s partly filled, so its contents count only on true.
    s = ScanSummary{};
    s.compared = (b[10] & 1) != 0;
    s.wide = (b[10] & 2) != 0;
    s.year = get16(b + 12);
    s.month = b[14];
    s.day = b[15];
    s.hour = b[16];
    s.minute = b[17];
    s.second = b[18];
    if (s.month < 1 || s.month > 12 || s.day < 1 || s.day > 31 || s.hour > 23 || s.minute > 59 || s.second > 59)
        return false;
    s.folders = get32(b + 20);
    s.files = get32(b + 24);
    s.trackerSize = get32(b + 28) | static_cast<uint64_t>(get32(b + 32)) << 32;
    s.unreadFolders = get32(b + 36);
    s.patterns = get32(b + 40);
    uint32_t* counts[5] = {&s.modified, &s.touched, &s.newFiles, &s.missing, &s.moved};
    for (int i = 0; i < 5; ++i) *counts[i] = get32(b + 44 + 4 * i);
    const auto* name = reinterpret_cast<const char*>(b + baselineOffset);
    const size_t length = strnlen(name, baselineSize);
    // At most 12 bytes go into the 13 just zeroed, so the name stays NUL-ended.
    std::memcpy(s.baseline, name, length);
    // Only NULs after the name, so that one summary has one encoding.
    for (size_t i = length; i < baselineSize; ++i)
        if (name[i] != 0) return false;
    return true;
}

void setBaseline(ScanSummary& s, std::string_view name) {
    std::memset(s.baseline, 0, sizeof s.baseline);
    std::memcpy(s.baseline, name.data(), std::min(name.size(), sizeof s.baseline - 1));
}

bool prepareSummary(const std::string& trackerPath, const ScanSummary& summary, uint16_t& handle) {
    uint8_t bytes[summarySize];
    encodeSummary(summary, bytes);
    if (!replacementCreate(summaryFilePath(trackerPath).c_str(), handle)) return false;
    uint32_t written = 0;
    // On success the handle stays open for the caller; a short write counts as a failure.
    if (dos::writeFile(handle, bytes, summarySize, written) == dos::errNone && written == summarySize) return true;
    dos::closeFile(handle);
    return false;
}
