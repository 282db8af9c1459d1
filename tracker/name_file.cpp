// The name file: kept by the scanner, written beside the tracker file, read back for the
// change list.
#include "tracker/name_file.h"
#include <algorithm>
#include <cstring>
#include "platform/dos/dos.h"
#include "platform/dos/dos_shared.h"
#include "platform/host/fnv1a.h"
#include "platform/host/little_endian.h"
#include "platform/host/word_hash.h"
#include "qmk_data/qmk_data.h"
#include "runtime/dos_services.h"
#include "runtime/record_order.h"
#include "tracker/tracker_files.h"

ScanNames scanNames;

namespace {

constexpr char magic[8] = {'Q', 'M', 'K', 'N', 'A', 'M', 'E', 'S'};

// The hash of version 3: binding, folder table, checksum.
using platform::WordHash;

// FNV-1a 64 as versions 1 and 2 bind and check by it.
struct ByteHash {
    platform::Fnv1a64 h;
    void add(const void* bytes, size_t n) { h.add(bytes, n); }
    uint64_t value() const { return h.value; }
};
// LEB128 of a 32-bit number: at most five bytes.
constexpr size_t maxSkipBytes = 5;
constexpr uint32_t pieceBytes = 1 << 16;
// Where a version 2 header keeps its checksum.
constexpr size_t checksumAt = 40;

// Reads a LEB128 number of at most `bits` bits (32 or 64) from [p, end); false when cut off or
// too wide.
template <unsigned bits>
bool getLeb128(const uint8_t*& p, const uint8_t* end, uint64_t& n) {
    constexpr unsigned lastShift = (bits - 1) / 7 * 7;
    n = 0;
    for (unsigned shift = 0; shift <= lastShift; shift += 7) {
        if (p == end) return false;
        const uint8_t b = *p++;
        if (shift == lastShift && (b >> (bits - lastShift)) != 0) return false;
        n |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

bool getSkip(const uint8_t*& p, const uint8_t* end, uint32_t& n) {
    uint64_t wide = 0;
    const bool read = getLeb128<32>(p, end, wide);
    n = static_cast<uint32_t>(wide);
    return read;
}

// LEB128 of a 64-bit number, and its reading: false when cut off or wider than 64 bits.
constexpr size_t maxNumberBytes = 10;
size_t putNumber(uint8_t* out, uint64_t n) {
    size_t i = 0;
    while (n >= 0x80) {
        out[i++] = static_cast<uint8_t>(n | 0x80);
        n >>= 7;
    }
    out[i++] = static_cast<uint8_t>(n);
    return i;
}

// The same bytes for a 32-bit number: at most maxSkipBytes.
size_t putSkip(uint8_t* out, uint32_t n) { return putNumber(out, n); }

bool getNumber(const uint8_t*& p, const uint8_t* end, uint64_t& n) { return getLeb128<64>(p, end, n); }

// A file entry of version 2 begins with the records passed over and the bytes that its name
// shares with the previous entry's name, in one number.
constexpr unsigned sharedBits = 5;
constexpr uint32_t maxShared = (1u << sharedBits) - 1;

// A line of the tracker file as the tables make it: a record and CR LF.
void hashLine(WordHash& h, const uint8_t* record, uint32_t size) {
    static constexpr uint8_t lineEnd[2] = {'\r', '\n'};
    h.add(record, size);
    h.add(lineEnd, 2);
}

// The output of a name file, written in pieces through one open file; entries are made in place.
// The checksum takes every byte after the header as it goes out.
class Output {
public:
    // The most bytes one entry takes: a root's path after its parent number 0, and its NUL.
    static constexpr size_t maxEntry = maxHostPath + 2;
    explicit Output(uint16_t handle) : handle_(handle), buffer_(new uint8_t[pieceBytes + maxEntry]) {}
    // Room for one entry of at most maxEntry bytes; a full piece goes out first.
    uint8_t* room() {
        if (used_ >= pieceBytes) flush();
        return buffer_.get() + used_;
    }
    void commit(size_t n) { used_ += n; }
    void add(const void* bytes, size_t n) {
        std::memcpy(room(), bytes, n);
        commit(n);
    }
    bool flush() {
        if (used_ > 0 && sound_) {
            const size_t header = sent_ < nameFileHeaderSize ? std::min<size_t>(nameFileHeaderSize - sent_, used_) : 0;
            checksum_.add(buffer_.get() + header, used_ - header);
            sound_ = writeAll(buffer_.get(), used_);
            sent_ += used_;
        }
        used_ = 0;
        return sound_;
    }
    // The checksum of the entries, once all of them went out.
    WordHash checksum() const { return checksum_; }
    // Puts `bytes` over the first bytes of the file, once all else went out.
    bool patchStart(const void* bytes, uint32_t n) {
        uint32_t at = 0;
        sound_ = flush() && dos::seekFile(handle_, 0, 0, at) == dos::errNone && at == 0 && writeAll(bytes, n);
        return sound_;
    }

private:
    bool writeAll(const void* bytes, size_t n) const {
        uint32_t written = 0;
        return dos::writeFile(handle_, bytes, static_cast<uint32_t>(n), written) == dos::errNone && written == n;
    }
    uint16_t handle_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    uint64_t sent_ = 0;
    WordHash checksum_;
    bool sound_ = true;
};

// A name's length and dots allow it as a component of a path.
bool fitsComponent(std::string_view name) {
    return !name.empty() && name.size() <= maxHostName && name != "." && name != "..";
}

bool validName(std::string_view name) {
    return fitsComponent(name) && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// "/" or "/a/b": no empty, "." or ".." component, no NUL. One look at each byte.
bool validPath(std::string_view path) {
    if (path.size() > maxHostPath || path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    size_t start = 1;  // of the component
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            if (!fitsComponent(path.substr(start, i - start))) return false;
            start = i + 1;
        } else if (path[i] == 0) {
            return false;
        }
    }
    return fitsComponent(path.substr(start));
}

// Names are held packed until they are written: six bits a character for the characters names
// are mostly made of, the end as one more, and any other byte after an escape in eight bits.
constexpr char packedCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789.-_ ABCDEFGHIJKLMNOPQRSTUV";
constexpr uint8_t packedEnd = 62;
constexpr uint8_t packedEscape = 63;
// The most bytes a name of n bytes packs into: every byte escaped, and the end.
constexpr size_t packedBound(size_t n) { return (n * 14 + 6 + 7) / 8; }

// Per byte its code and the code's width in bits; `refused` marks the bytes no host name holds.
struct PackTable {
    static constexpr uint32_t refused = 1u << 24;
    uint32_t entry[256];
    constexpr PackTable() : entry() {
        for (uint32_t c = 0; c < 256; ++c) entry[c] = 14u << 16 | uint32_t{packedEscape} << 8 | c;
        for (uint8_t i = 0; i < packedEnd; ++i) entry[static_cast<uint8_t>(packedCharacters[i])] = 6u << 16 | i;
        entry[0] |= refused;
        entry[static_cast<uint8_t>('/')] |= refused;
    }
};
constexpr PackTable packTable;

// Packs a name into `out`, which holds packedBound(name.size()) bytes; gives the bytes it takes,
// or 0 for a name that holds NUL or "/".
size_t packName(std::string_view name, uint8_t* out) {
    const auto* text = reinterpret_cast<const uint8_t*>(name.data());
    size_t n = 0, i = 0;
    // Four characters of six bits make three whole bytes, as most names go; after the first that
    // does not, one at a time.
    for (; i + 4 <= name.size(); i += 4) {
        const uint32_t a = packTable.entry[text[i]], b = packTable.entry[text[i + 1]],
                       c = packTable.entry[text[i + 2]], d = packTable.entry[text[i + 3]];
        if ((a | b | c | d) >> 16 != 6) break;
        const uint32_t v = (a & 0x3F) << 18 | (b & 0x3F) << 12 | (c & 0x3F) << 6 | (d & 0x3F);
        out[n] = static_cast<uint8_t>(v >> 16);
        out[n + 1] = static_cast<uint8_t>(v >> 8);
        out[n + 2] = static_cast<uint8_t>(v);
        n += 3;
    }
    uint64_t bits = 0;  // the low `held` bits wait to go out, first bit highest
    unsigned held = 0;
    uint32_t marks = 0;
    for (; i < name.size(); ++i) {
        const uint32_t e = packTable.entry[text[i]];
        const unsigned width = e >> 16 & 0xFF;
        marks |= e;
        bits = bits << width | (e & 0xFFFF);
        held += width;
        if (held >= 32) {
            held -= 32;
            const auto word = static_cast<uint32_t>(bits >> held);
            out[n] = static_cast<uint8_t>(word >> 24);
            out[n + 1] = static_cast<uint8_t>(word >> 16);
            out[n + 2] = static_cast<uint8_t>(word >> 8);
            out[n + 3] = static_cast<uint8_t>(word);
            n += 4;
        }
    }
    if (marks & PackTable::refused) return 0;
    bits = bits << 6 | packedEnd;
    held += 6;
    for (; held >= 8; n++) {
        held -= 8;
        out[n] = static_cast<uint8_t>(bits >> held);
    }
    if (held > 0) out[n++] = static_cast<uint8_t>(bits << (8 - held));
    return n;
}

// Unpacks the name at `p` into `out`, which holds maxHostName bytes; gives its length, and `p`
// moves past it. Bytes are taken only as the codes need them, so nothing after the name is read.
size_t unpackName(const uint8_t*& p, char* out) {
    uint32_t bits = 0;
    unsigned held = 0;
    size_t n = 0;
    for (;;) {
        if (held < 6) {
            bits = bits << 8 | *p++;
            held += 8;
        }
        held -= 6;
        const uint32_t code = bits >> held & 0x3F;
        char c;
        if (code < packedEnd) {
            c = packedCharacters[code];
        } else if (code == packedEnd) {
            return n;
        } else {
            if (held < 8) {
                bits = bits << 8 | *p++;
                held += 8;
            }
            held -= 8;
            c = static_cast<char>(bits >> held);
        }
        if (n < maxHostName) out[n++] = c;  // names are held no longer than that
    }
}

// Names in a name file: five bits a character for the lower-case letters, ".", "-" and "_" that
// most names are made of, ten for digits and most capitals, thirteen for any other byte.
constexpr uint32_t codeEnd = 29, codeShift = 30, codeByte = 31;
constexpr char shifted[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// Per byte its code and the code's width in bits.
struct NameCode {
    uint32_t entry[256];
    constexpr NameCode() : entry() {
        for (uint32_t c = 0; c < 256; ++c) entry[c] = 13u << 16 | codeByte << 8 | c;
        for (uint32_t c = 'a'; c <= 'z'; ++c) entry[c] = 5u << 16 | (c - 'a');
        entry[static_cast<uint8_t>('.')] = 5u << 16 | 26;
        entry[static_cast<uint8_t>('-')] = 5u << 16 | 27;
        entry[static_cast<uint8_t>('_')] = 5u << 16 | 28;
        for (uint32_t i = 0; i < 32; ++i) entry[static_cast<uint8_t>(shifted[i])] = 10u << 16 | codeShift << 5 | i;
    }
};
constexpr NameCode nameCode;

// How a file entry of version 4 ends its name: the name is the bytes coded, or they and the
// record's 8.3 extension after a ".", in lower case or as it stands.
enum Extension : uint8_t { ownExtension, lowerExtension, dosExtension };
// A name whose extension is taken so is held in at most this many bytes.
constexpr size_t maxStem = maxHostName - 4;

// The most bytes a coded name of up to maxHostName bytes takes (version 4).
constexpr size_t maxCodedName = (maxHostName * 13 + 5 + 2 + 7) / 8;

// From version 5 an entry is one run of bits, first bit highest, to the end of its last byte.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    // `width` bits (at most 32) of `code`.
    void put(uint32_t code, unsigned width) {
        bits_ = bits_ << width | code;
        held_ += width;
        while (held_ >= 8) {
            held_ -= 8;
            out_[n_++] = static_cast<uint8_t>(bits_ >> held_);
        }
    }
    // n >= 1 in the gamma code: as many 0 bits as n has bits after its highest, then n.
    void gamma(uint64_t n) {
        const unsigned width = 64 - static_cast<unsigned>(__builtin_clzll(n));
        put(0, width - 1 > 32 ? 32 : width - 1);
        if (width - 1 > 32) put(0, width - 33);
        if (width > 32) put(static_cast<uint32_t>(n >> 32), width - 32);
        put(static_cast<uint32_t>(n), width > 32 ? 32 : width);
    }
    // The bytes of a name, each as its code, and the end code.
    void name(std::string_view bytes) {
        for (const char c : bytes) {
            const uint32_t e = nameCode.entry[static_cast<uint8_t>(c)];
            put(e & 0xFFFF, e >> 16);
        }
        put(codeEnd, 5);
    }
    // 0 bits to the end of the byte; the bytes taken.
    size_t finish() {
        if (held_ > 0) out_[n_++] = static_cast<uint8_t>(bits_ << (8 - held_));
        held_ = 0;
        return n_;
    }

private:
    uint8_t* out_;
    uint64_t bits_ = 0;  // the low `held_` bits wait to go out
    unsigned held_ = 0;
    size_t n_ = 0;
};

// The bytes that the codes below the end code stand for.
constexpr char plainCharacters[] = "abcdefghijklmnopqrstuvwxyz.-_";

// The reading of a name file's bits from [p, end), eight bytes at a time; nothing past `end` is
// read. Inlined by force, so that a reader's state stays in registers while an entry is read.
class BitReader {
public:
    BitReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
    // The next `width` bits (at most 32); false when the bytes run out.
    [[gnu::always_inline]] bool take(unsigned width, uint32_t& value) {
        if (held_ < width) refill();
        if (held_ < width) return false;
        value = width == 0 ? 0 : static_cast<uint32_t>(bits_ >> (64 - width));
        bits_ = width == 0 ? bits_ : bits_ << width;
        held_ -= width;
        return true;
    }
    // A number in the gamma code with at most `maxZeros` (at most 32) 0 bits before its highest.
    [[gnu::always_inline]] bool gamma(unsigned maxZeros, uint64_t& n) {
        if (held_ < 33) refill();
        // Most numbers are short: all their bits held.
        if (bits_ != 0) {
            const auto zeros = static_cast<unsigned>(__builtin_clzll(bits_));
            const unsigned width = 2 * zeros + 1;
            if (width <= held_) {
                if (zeros > maxZeros) return false;
                n = bits_ >> (64 - width);
                bits_ = width == 64 ? 0 : bits_ << width;
                held_ -= width;
                return true;
            }
        }
        return longGamma(maxZeros, n);
    }
    // Codes up to the end code, their bytes after the first `n` of `name` (room for maxHostName);
    // false when they run out, make more than maxHostName bytes or a byte no name holds (NUL,
    // "/").
    [[gnu::always_inline]] bool name(char* name, size_t& n) {
        for (;;) {
            if (held_ < 13) refill();
            if (held_ < 5) return false;
            const auto code = static_cast<uint32_t>(bits_ >> 59);
            bits_ <<= 5;
            held_ -= 5;
            char c;
            if (code < codeEnd) {
                c = plainCharacters[code];
            } else if (code == codeEnd) {
                return true;
            } else {
                const unsigned width = code == codeShift ? 5 : 8;
                if (held_ < width) return false;
                const auto v = static_cast<uint32_t>(bits_ >> (64 - width));
                bits_ <<= width;
                held_ -= width;
                c = code == codeShift ? shifted[v] : static_cast<char>(v);
                if (c == 0 || c == '/') return false;
            }
            if (n == maxHostName) return false;
            name[n++] = c;
        }
    }
    // The end of the bits: the rest of the last byte taken must be 0; `after` is past it.
    [[gnu::always_inline]] bool finish(const uint8_t*& after) const {
        if (held_ % 8 != 0 && bits_ >> (64 - held_ % 8) != 0) return false;
        after = p_ - held_ / 8;
        return true;
    }

private:
    // At least 57 bits held, unless the bytes run out; the bits below them 0.
    [[gnu::always_inline]] void refill() {
        if (end_ - p_ >= 8) {
            uint64_t word;
            std::memcpy(&word, p_, 8);
            word = __builtin_bswap64(word);
            const unsigned bytes = (64 - held_) / 8;
            bits_ |= word >> held_;
            p_ += bytes;
            held_ += bytes * 8;
            if (held_ < 64) bits_ &= ~uint64_t{0} << (64 - held_);
            return;
        }
        while (held_ <= 56 && p_ != end_) {
            bits_ |= uint64_t{*p_++} << (56 - held_);
            held_ += 8;
        }
    }
    // A number whose bits are not all held: its 0 bits counted as they come.
    bool longGamma(unsigned maxZeros, uint64_t& n) {
        unsigned zeros = 0;
        for (;;) {
            if (held_ == 0) refill();
            if (held_ == 0) return false;
            const unsigned lead = bits_ == 0 ? 64 : static_cast<unsigned>(__builtin_clzll(bits_));
            if (lead < held_) {
                zeros += lead;
                bits_ <<= lead;
                held_ -= lead;
                break;
            }
            zeros += held_;
            bits_ = 0;
            held_ = 0;
            if (zeros > maxZeros) return false;
        }
        uint32_t high = 0, low = 0;
        if (zeros > maxZeros || !take(1, high) || !take(zeros, low)) return false;
        n = uint64_t{1} << zeros | low;
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t bits_ = 0;  // the next bit highest, then 0 bits
    unsigned held_ = 0;
};

// A coded name read from a file after the first `keep` bytes of `out`, and when `extension` is
// given the bits after its end that say where its extension is: false when it runs past `end`,
// makes a name longer than a host name can be or holds a byte no name holds, or the bits after
// its end are not 0. `p` ends after the name's last byte.
bool decodeName(const uint8_t*& p, const uint8_t* end, std::string& out, size_t keep = 0, uint8_t* extension = nullptr) {
    char name[maxHostName];
    std::memcpy(name, out.data(), keep);
    size_t n = keep;
    BitReader bits(p, end);
    if (!bits.name(name, n)) return false;
    if (extension != nullptr) {
        uint32_t bit = 0;
        if (!bits.take(1, bit)) return false;
        *extension = ownExtension;
        if (bit != 0) {
            if (!bits.take(1, bit)) return false;
            *extension = bit != 0 ? dosExtension : lowerExtension;
        }
    }
    if (!bits.finish(p)) return false;
    out.assign(name, n);
    return true;
}


// The bytes of a version 5 entry's start taken from an 8.3 name: "A"-"Z" as "a"-"z" unless
// `asIs`.
void appendCased(std::string& out, std::string_view dos, bool asIs) {
    const size_t at = out.size();
    out.append(dos);
    if (!asIs)
        for (size_t i = at; i < out.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
}

// The 8.3 name of a folder as its directory record's path gives it: the bytes between the last
// two backslashes of its 60 bytes, at most the first 12; none for a root.
std::string_view folderShortName(const char* dirPath) {
    const std::string_view path(dirPath, 60);
    const size_t last = path.rfind('\\');
    if (last == std::string_view::npos || last == 0) return {};
    const size_t before = path.rfind('\\', last - 1);
    if (before == std::string_view::npos) return {};
    return path.substr(before + 1, std::min<size_t>(last - before - 1, 12));
}

// The 8.3 name of a record up to its first blank.
std::string_view shortNameOf(const char* name12) {
    size_t n = 0;
    while (n < 12 && name12[n] != ' ' && name12[n] != 0) ++n;
    return std::string_view(name12, n);
}

}  // namespace

std::string nameFilePath(const std::string& trackerPath) {
    const size_t dot = trackerPath.rfind('.');
    const size_t slash = trackerPath.find_last_of("\\/");
    const std::string stem =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? trackerPath : trackerPath.substr(0, dot);
    return stem + nameFileExtension;
}

uint8_t* NameArena::room(size_t n) {
    if (blocks_.empty() || used_.back() + n > blockSize) {
        blocks_.emplace_back(new uint8_t[blockSize]);  // pages are taken as they fill
        used_.push_back(0);
        end_ = static_cast<uint32_t>((blocks_.size() - 1) * blockSize);
    }
    return blocks_.back().get() + used_.back();
}

void NameArena::commit(size_t used) {
    used_.back() += static_cast<uint32_t>(used);
    end_ += static_cast<uint32_t>(used);
}

uint32_t NameArena::skipGap(uint32_t place) const {
    const uint32_t block = place / blockSize;
    if (block < used_.size() && place % blockSize == used_[block] && block + 1 < used_.size())
        return (block + 1) * blockSize;
    return place;
}

void NameArena::clear() {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(blocks_);
    std::vector<uint32_t>().swap(used_);
    end_ = 0;
}

void ScanNames::clear() {
    std::vector<uint32_t>().swap(parent_);
    std::vector<uint32_t>().swap(folderName_);
    std::vector<uint32_t>().swap(filesEnd_);
    folderNames_.clear();
    fileNames_.clear();
    std::vector<Pending>().swap(pending_);
    std::string().swap(pendingNames_);
    fileEntries_ = 0;
    sound_ = true;
}

void ScanNames::rootRecorded(std::string_view hostRoot) { folderRecorded(noParent, hostRoot); }

void ScanNames::folderRecorded(uint32_t parent, std::string_view hostName) {
    if (parent != noParent && parent >= parent_.size()) sound_ = false;
    parent_.push_back(parent);
    // A name that no host path can hold leaves the folder (and those below it) without one.
    if (hostName.empty() || hostName.size() > maxHostPath) {
        folderName_.push_back(noName);
        return;
    }
    uint8_t* out = folderNames_.room(hostName.size() + 1);
    const uint32_t place = folderNames_.end();
    std::memcpy(out, hostName.data(), hostName.size());
    out[hostName.size()] = 0;
    folderNames_.commit(hostName.size() + 1);
    folderName_.push_back(place);
}

void ScanNames::fileTaken(const uint8_t* record, std::string_view hostName) {
    // Nothing is kept for a name that the record holds already or that no host file can have (a
    // NUL or "/" in it is refused as it is packed).
    if (!fitsComponent(hostName) || hostName == shortNameOf(reinterpret_cast<const char*>(record))) {
        pending_.push_back(Pending{record, noName, 0});
        return;
    }
    pending_.push_back(Pending{record, static_cast<uint32_t>(pendingNames_.size()), static_cast<uint16_t>(hostName.size())});
    pendingNames_.append(hostName);
}

void ScanNames::folderScanned(uint32_t folder) {
    if (folder != filesEnd_.size() || folder >= parent_.size()) sound_ = false;
    // Within one folder the stored order is the order of the records' bytes.
    std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
        return recordorder::recordLess(a.record, b.record, 0, fileRecordSize);
    });
    uint32_t rank = 0, counted = 0;  // `counted`: the records that earlier skips passed over
    for (const Pending& p : pending_) {
        if (p.name != noName) {
            uint8_t* out = fileNames_.room(maxSkipBytes + packedBound(p.length));
            const size_t n = putSkip(out, rank - counted);
            if (const size_t packed = packName(std::string_view(pendingNames_).substr(p.name, p.length), out + n)) {
                fileNames_.commit(n + packed);
                counted = rank + 1;
                ++fileEntries_;
            }
        }
        ++rank;
    }
    filesEnd_.push_back(fileNames_.end());
    pending_.clear();
    pendingNames_.clear();
}

size_t ScanNames::folderPath(uint32_t folder, char* out) const {
    uint32_t chain[maxHostPath / 2 + 1];  // a folder a level: at most one in two bytes of a path
    size_t depth = 0;
    for (uint32_t k = folder; k != noParent; k = parent_[k]) {
        if (k >= parent_.size() || folderName_[k] == noName || depth == std::size(chain) || (depth > 0 && k >= chain[depth - 1]))
            return 0;
        chain[depth++] = k;
    }
    size_t n = 0;
    while (depth > 0) {
        const auto* name = reinterpret_cast<const char*>(folderNames_.at(folderName_[chain[--depth]]));
        const size_t length = std::strlen(name);
        if (n > 0 && out[n - 1] != '/') {
            if (n == maxHostPath) return 0;
            out[n++] = '/';
        }
        if (length > maxHostPath - n) return 0;
        std::memcpy(out + n, name, length);
        n += length;
    }
    return validPath(std::string_view(out, n)) ? n : 0;
}

namespace {

// The header of a name file but for the hashes, which are known only at the end.
void startHeader(uint8_t* header, uint32_t directories, uint32_t files, uint32_t fileEntries) {
    std::memset(header, 0, nameFileHeaderSize);
    std::memcpy(header, magic, sizeof magic);
    putWord(header + 8, nameFileVersion);
    putLong(header + 12, directories);
    putLong(header + 16, files);
    putLong(header + 28, fileEntries);
}

void putHash(uint8_t* at, uint64_t hash) {
    putLong(at, static_cast<uint32_t>(hash));
    putLong(at + 4, static_cast<uint32_t>(hash >> 32));
}

uint64_t getHash(const uint8_t* at) { return getLong(at) | uint64_t{getLong(at + 4)} << 32; }

// The checksum of a version 2 name file: its bytes after the header, then the header's bytes
// before the checksum, so that the header is taken too though it is written last.
template <class Hash>
uint64_t finishChecksum(Hash entries, const uint8_t* header) {
    entries.add(header, checksumAt);
    return entries.value();
}

// Where a folder's next file entry is: each folder's entries come in the order of its records,
// and the stored order takes them folder by folder as its records come.
struct FolderCursor {
    static constexpr uint32_t none = 0xFFFFFFFF;
    uint32_t cursor;  // in the file names
    uint32_t end;     // of the folder's entries
    uint32_t skip;    // the folder's records before its next entry, or none
};

// File records as the file table gives them, a batch at a time, each with its folder.
struct Batch {
    static constexpr uint32_t size = 32;
    const uint8_t* record[size];
    uint32_t folder[size];
    uint32_t n = 0;
};

// "A"-"Z" as "a"-"z".
char lowerOf(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How many of the first bytes of `name` are those of the 8.3 name `dos`, in lower case or, when
// that makes more (`asIs`), as they stand.
size_t startOf(std::string_view name, std::string_view dos, bool& asIs) {
    size_t lower = 0, same = 0;
    while (lower < name.size() && lower < dos.size() && name[lower] == lowerOf(dos[lower])) ++lower;
    while (same < name.size() && same < dos.size() && name[same] == dos[same]) ++same;
    asIs = same > lower;
    return asIs ? same : lower;
}

// The bytes that `name` begins with of `previous`.
size_t sharedOf(std::string_view name, std::string_view previous) {
    size_t n = 0;
    while (n < name.size() && n < previous.size() && name[n] == previous[n]) ++n;
    return n;
}

// Where a file's name takes its extension from its record's 8.3 name `dos`: its last "." is
// followed by the 8.3 extension, in lower case or as it stands, and perhaps more bytes, `more`;
// `stem` is what comes before that ".". ownExtension (and the whole name the stem) when not.
Extension extensionOf(std::string_view name, std::string_view dos, std::string_view& stem, std::string_view& more) {
    stem = name;
    more = {};
    const size_t dot = dos.find('.'), at = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == dos.size() || at == std::string_view::npos || at == 0)
        return ownExtension;
    const std::string_view extension = dos.substr(dot + 1), tail = name.substr(at + 1);
    // The reader bounds such a name by its stem, ".", three bytes of extension and the rest.
    if (tail.size() < extension.size() || at + 4 + tail.size() - extension.size() > maxHostName) return ownExtension;
    bool lower = true, same = true;
    for (size_t i = 0; i < extension.size(); ++i) {
        lower = lower && tail[i] == lowerOf(extension[i]);
        same = same && tail[i] == extension[i];
    }
    if (!lower && !same) return ownExtension;
    stem = name.substr(0, at);
    more = tail.substr(extension.size());
    return lower ? lowerExtension : dosExtension;
}

// A folder entry of version 5 gives its parent as the folder this many levels at most above the
// folder before it.
constexpr uint32_t maxLevels = 2048;
// The first byte of a version 5 root's entry: 0, the parent 0 in the gamma code, 0 bits.
constexpr uint8_t rootStart = 0x40;

// The entries that follow a name file's header, made in one pass over each finished table, with
// the tracker file's hash taken in the same passes.
class EntryWriter {
public:
    EntryWriter(Output& out, const NameArena& fileNames, const std::vector<uint32_t>& filesEnd, TrackerFormat format)
        : out_(out), fileNames_(fileNames), filesEnd_(filesEnd), format_(format) {}

    // A wide tracker file begins with its mark line.
    void hashWideMark(uint32_t d, uint32_t f) {
        uint8_t mark[wideMarkSize];
        makeWideMark(mark, d, f);
        hash_.add(mark, sizeof mark);
    }

    // An entry for each directory record's folder, as `folderEntry(folder, position, positionOf,
    // shortName, out)` makes it for the folder of directory record `position` (1-based;
    // `positionOf` gives each folder's) whose 8.3 name is `shortName`; false when a record's scan
    // number names no folder of the scan, or one named before.
    template <class FolderEntry>
    bool writeFolderEntries(RecordList& directories, const FolderEntry& folderEntry) {
        const uint32_t d = directories.recordCount;
        folderAt_.reserve(d);
        std::vector<uint32_t> positionOf(d, 0);
        std::vector<const uint8_t*> records;
        records.reserve(d);
        listGoTo(directories, 0);
        while (const uint8_t* record = listNext(directories)) {
            records.push_back(record);
            hashLine(hash_, record, directoryRecordSize);
            // The folder of a directory record is the scan number it keeps until it is saved.
            const uint32_t scan = recordScanNumber(*reinterpret_cast<const DirectoryRecord*>(record), format_);
            if (scan < 2 || scan - 2u >= d || positionOf[scan - 2u] != 0) return false;
            folderAt_.push_back(scan - 2u);
            positionOf[scan - 2u] = static_cast<uint32_t>(folderAt_.size());
        }
        hash_.add(tableSeparator, 2);
        folderTableHash_ = hash_.value();
        for (uint32_t k = 0; k < folderAt_.size(); ++k) {
            uint8_t* entry = out_.room();
            const auto* record = reinterpret_cast<const DirectoryRecord*>(records[k]);
            out_.commit(folderEntry(folderAt_[k], k + 1, positionOf, folderShortName(record->dirPath), entry));
        }
        return true;
    }

    // The entries of the file records whose host names were kept; false when a record names no
    // directory record.
    bool writeFileEntries(RecordList& files) {
        startCursors();
        // The records go by in batches, three at a time: the folders' cursors of one batch are
        // called for while the names of the next are and the one before is written, so that
        // loads far apart in memory come in while others wait.
        Batch batches[3];
        listGoTo(files, 0);
        gather(files, batches[0]);
        gather(files, batches[1]);
        for (uint32_t j = 0; batches[j % 3].n > 0; ++j) {
            gather(files, batches[(j + 2) % 3]);
            prefetchNames(batches[(j + 1) % 3]);
            writeBatch(batches[j % 3]);
        }
        return positioned_;
    }

    // All `entries` were written, each folder's to its last.
    bool allWritten(uint32_t entries) const {
        if (written_ != entries) return false;
        for (const FolderCursor& s : cursors_)
            if (s.skip != FolderCursor::none) return false;
        return true;
    }

    uint64_t hash() const { return hash_.value(); }
    uint64_t folderTableHash() const { return folderTableHash_; }

private:
    // Each folder's cursor at its first entry.
    void startCursors() {
        cursors_.resize(filesEnd_.size());
        for (uint32_t k = 0; k < cursors_.size(); ++k) {
            cursors_[k].cursor = k == 0 ? 0 : filesEnd_[k - 1];
            cursors_[k].end = filesEnd_[k];
            takeSkip(cursors_[k]);
        }
    }

    // Reads the skip before the folder's next entry, or marks that it has none.
    void takeSkip(FolderCursor& s) const {
        if (s.cursor == s.end) {
            s.skip = FolderCursor::none;
            return;
        }
        s.cursor = fileNames_.skipGap(s.cursor);
        const uint8_t* p = fileNames_.at(s.cursor);
        const uint8_t* start = p;
        getSkip(p, p + maxSkipBytes, s.skip);
        s.cursor += static_cast<uint32_t>(p - start);
    }

    // The next batch of file records, their folders' cursors called for; empty at the end of the
    // table and at a record that names no directory record.
    void gather(RecordList& files, Batch& b) {
        b.n = 0;
        while (b.n < Batch::size && (b.record[b.n] = listNext(files)) != nullptr) {
            const uint32_t position = recordDirNumber(*reinterpret_cast<const FileRecord*>(b.record[b.n]), format_);
            if (position == 0 || position > folderAt_.size()) {
                positioned_ = false;
                b.n = 0;
                return;
            }
            b.folder[b.n] = folderAt_[position - 1u];
            __builtin_prefetch(&cursors_[b.folder[b.n]]);
            ++b.n;
        }
    }

    // Calls for the names that the batch's records take. Inlined by force: GCC takes a function
    // that only prefetches for one that does nothing and drops its calls.
    [[gnu::always_inline]] void prefetchNames(const Batch& b) const {
        for (uint32_t i = 0; i < b.n; ++i)
            if (const FolderCursor& s = cursors_[b.folder[i]]; s.skip == 0) {
                __builtin_prefetch(fileNames_.at(s.cursor));
                __builtin_prefetch(fileNames_.at(s.cursor) + 32);  // most names end before
            }
    }

    // Hashes the batch's records and writes an entry for each whose name was kept: the records
    // passed over since the previous entry, the bytes its name begins with of the record's 8.3
    // name and of the previous entry's, the rest coded, and where its extension comes from.
    void writeBatch(const Batch& b) {
        for (uint32_t i = 0; i < b.n; ++i) {
            hashLine(hash_, b.record[i], fileRecordSizeOf(format_));
            FolderCursor& s = cursors_[b.folder[i]];
            if (s.skip != 0) {
                if (s.skip != FolderCursor::none) --s.skip;
                ++passed_;
                continue;
            }
            const uint8_t* packed = fileNames_.at(s.cursor);
            const uint8_t* after = packed;
            char* name = names_[written_ % 2];
            const std::string_view whole(name, unpackName(after, name));
            const std::string_view dos = shortNameOf(reinterpret_cast<const char*>(b.record[i]));
            const std::string_view previous(names_[(written_ + 1) % 2] + previousAt_, previousLength_);
            std::string_view stem, more;
            const Extension extension = extensionOf(whole, dos, stem, more);
            // The start from the 8.3 name where it and the bytes shared after it cover more.
            bool asIs = false;
            const size_t taken = startOf(stem, dos, asIs), plain = sharedOf(stem, previous),
                         after83 = sharedOf(stem.substr(taken), previous);
            const size_t start = taken + after83 > plain ? taken : 0, shared = start > 0 ? after83 : plain;
            const std::string_view held = stem.substr(start);
            BitWriter bits(out_.room());
            bits.gamma(uint64_t{passed_} + 1);
            bits.gamma(start + 1);
            if (start > 0) bits.put(asIs ? 1 : 0, 1);
            bits.gamma(shared + 1);
            bits.name(held.substr(shared));
            if (extension == ownExtension) {
                bits.put(0, 1);
            } else {
                bits.put(extension == dosExtension ? 3 : 2, 2);
                bits.put(more.empty() ? 0 : 1, 1);
                if (!more.empty()) bits.name(more);
            }
            out_.commit(bits.finish());
            previousAt_ = start;
            previousLength_ = held.size();
            passed_ = 0;
            ++written_;
            s.cursor += static_cast<uint32_t>(after - packed);
            takeSkip(s);
        }
    }

    Output& out_;
    const NameArena& fileNames_;
    const std::vector<uint32_t>& filesEnd_;  // per folder
    TrackerFormat format_;
    WordHash hash_;
    uint64_t folderTableHash_ = 0;
    std::vector<uint32_t> folderAt_;         // per directory record
    std::vector<FolderCursor> cursors_;      // per folder
    uint32_t passed_ = 0;                    // file records since the last entry
    uint32_t written_ = 0;                   // file entries
    char names_[2][maxHostName];             // the name of the entry, and of the one before
    size_t previousAt_ = 0;                  // the held bytes of the entry before: where they are
    size_t previousLength_ = 0;              // in its name, and how many
    bool positioned_ = true;                 // every file record names a directory record
};

}  // namespace

bool ScanNames::prepare(const std::string& trackerPath, uint16_t& handle) const {
    TrackerData& t = qmk.tracker;
    RecordList& directories = t.directoryTable;
    RecordList& files = t.fileTable;
    const std::string path = nameFilePath(trackerPath);
    const uint32_t d = directories.recordCount;
    if (!sound_ || parent_.size() != d || filesEnd_.size() != d || d == 0) return false;
    if (!replacementCreate(path.c_str(), handle)) return false;
    auto given = [&](bool complete) {
        listGoTo(directories, 0);
        listGoTo(files, 0);
        if (!complete) fileClose(handle);
        return complete;
    };

    // A folder is known when its host path is, and so are those of the folders above it.
    std::vector<bool> known(d);
    char scratch[maxHostPath];
    for (uint32_t k = 0; k < d; ++k)
        known[k] = folderPath(k, scratch) > 0 &&
                   (parent_[k] == noParent ||
                    (known[parent_[k]] && validName(reinterpret_cast<const char*>(folderNames_.at(folderName_[k])))));
    // Per directory record the record of its parent's folder, 0 for a root or a folder of no
    // known path: the levels above the folder before an entry.
    std::vector<uint32_t> parentAt(d + 1, 0);
    const auto folderEntry = [&](uint32_t folder, uint32_t position, const std::vector<uint32_t>& positionOf,
                                 std::string_view dos, uint8_t* out) -> size_t {
        if (!known[folder]) {
            out[0] = rootStart;
            out[1] = 0;
            return 2;
        }
        const auto* name = reinterpret_cast<const char*>(folderNames_.at(folderName_[folder]));
        const size_t length = std::strlen(name);
        if (parent_[folder] == noParent) {
            out[0] = rootStart;
            std::memcpy(out + 1, name, length + 1);
            return length + 2;
        }
        const uint32_t p = positionOf[parent_[folder]];
        parentAt[position] = p;
        uint32_t x = position - 1, levels = 0;
        // Only folders before this one count, as the reader knows only theirs.
        while (x != 0 && x < position && x != p && levels + 1 < maxLevels) {
            x = parentAt[x];
            ++levels;
        }
        BitWriter bits(out);
        if (x == p && x < position) {
            bits.put(1, 1);
            bits.gamma(levels + 1);
        } else {
            bits.put(0, 1);
            bits.gamma(p + 1);
        }
        bool asIs = false;
        const std::string_view whole(name, length);
        const size_t start = startOf(whole, dos, asIs);
        bits.gamma(start + 1);
        if (start > 0) bits.put(asIs ? 1 : 0, 1);
        bits.name(whole.substr(start));
        return bits.finish();
    };

    // The header goes first and gets the hashes at the end.
    uint8_t header[nameFileHeaderSize];
    startHeader(header, d, files.recordCount, fileEntries_);
    Output out(handle);
    out.add(header, sizeof header);
    EntryWriter entries(out, fileNames_, filesEnd_, formatOf(files));
    if (formatOf(files) == TrackerFormat::wide) entries.hashWideMark(d, files.recordCount);
    if (!entries.writeFolderEntries(directories, folderEntry) || !entries.writeFileEntries(files) ||
        !entries.allWritten(fileEntries_) || !out.flush())
        return given(false);
    putHash(header + 20, entries.hash());
    putHash(header + 32, entries.folderTableHash());
    putHash(header + checksumAt, finishChecksum(out.checksum(), header));
    return given(out.patchStart(header, sizeof header));
}

namespace {

// What a name file is checked against: the counts and hashes of the tracker file beside it.
struct TrackerIdentity {
    uint32_t d = 0, f = 0;
    uint64_t hash = 0;             // of all its bytes
    uint64_t folderTableHash = 0;  // of its folder table and the end mark
    uint16_t version = 0;          // of the name file whose hash these are
    // With `folderNames` set: per directory record its folder's 8.3 name, its length and 12 bytes.
    bool folderNames = false;
    std::string shortNames;
};

// The identity of a tracker file, streamed (with `whole` false, all but `hash`, read no further
// than its folder table); false when it cannot be read or is not laid out as one (directory
// lines, FFh FFh, whole file lines).
template <class Hash>
bool trackerIdentityBy(const std::string& trackerPath, bool whole, TrackerIdentity& id) {
    uint16_t handle = 0;
    if (dos::openRegularFile(trackerPath.c_str(), false, handle) != dos::errNone) return false;
    std::vector<uint8_t> buffer(pieceBytes);
    Hash h;
    uint64_t at = 0, lineAt = 0, size = 0;
    uint64_t separatorAt = UINT64_MAX;
    bool sound = true, tableTaken = false;
    bool wide = false;
    uint8_t mark[wideMarkSize];
    uint8_t path[60];
    uint64_t pathLine = 0;
    size_t pathHave = 0;
    bool collecting = id.folderNames;
    id.shortNames.clear();
    for (;;) {
        uint32_t got = 0;
        if (dos::readFile(handle, buffer.data(), pieceBytes, got) != dos::errNone) {
            sound = false;
            break;
        }
        if (got == 0) break;
        got = std::min(got, pieceBytes);
        // A wide file's folder lines follow its mark line.
        if (at == 0 && got >= wideMarkSize && getWord(buffer.data()) == 0xFFFF) {
            makeWideMark(mark, getLong(buffer.data() + 12), getLong(buffer.data() + 16));
            wide = std::memcmp(buffer.data(), mark, wideMarkSize) == 0;
            if (wide) lineAt = wideMarkSize;
            pathLine = lineAt;
        }
        // The first 60 bytes of each directory line, which may come in two reads.
        while (collecting && pathLine + pathHave < at + got) {
            const uint64_t from = pathLine + pathHave;
            const auto n = static_cast<size_t>(std::min<uint64_t>(sizeof path - pathHave, at + got - from));
            std::memcpy(path + pathHave, buffer.data() + (from - at), n);
            pathHave += n;
            collecting = path[0] != 0xFF;  // not at the separator line
            if (!collecting || pathHave < sizeof path) break;
            const std::string_view name = folderShortName(reinterpret_cast<const char*>(path));
            id.shortNames += static_cast<char>(name.size());
            id.shortNames.append(name);
            id.shortNames.append(12 - name.size(), '\0');
            pathLine += directoryLineSize;
            pathHave = 0;
        }
        // A directory record begins with its drive letter; the separator line with FFh.
        while (separatorAt == UINT64_MAX && lineAt < at + got) {
            if (buffer[lineAt - at] == 0xFF) separatorAt = lineAt;
            else lineAt += directoryLineSize;
        }
        if (separatorAt != UINT64_MAX && separatorAt + 1 >= at && separatorAt + 1 < at + got &&
            buffer[separatorAt + 1 - at] != 0xFF)
            sound = false;
        uint32_t hashed = 0;
        if (!tableTaken && separatorAt != UINT64_MAX && separatorAt + 2 <= at + got) {
            hashed = static_cast<uint32_t>(separatorAt + 2 - at);
            h.add(buffer.data(), hashed);
            id.folderTableHash = h.value();
            tableTaken = true;
        }
        if (tableTaken && !whole) break;
        h.add(buffer.data() + hashed, got - hashed);
        at += got;
    }
    sound = sound && dos::seekFile(handle, 2, 0, size) == dos::errNone;
    fileClose(handle);
    if (!sound || !tableTaken || (whole && size != at)) return false;
    const TrackerFormat format = wide ? TrackerFormat::wide : TrackerFormat::classic;
    const uint64_t tableAt = wide ? wideMarkSize : 0;
    const uint64_t d64 = (separatorAt - tableAt) / directoryLineSize, rest = size - separatorAt - 2;
    const uint32_t lineSize = fileLineSizeOf(format);
    if (d64 == 0 || (!wide && d64 > maxDirectories) || rest % lineSize != 0 || rest / lineSize > UINT32_MAX) return false;
    id.d = static_cast<uint32_t>(d64);
    id.f = static_cast<uint32_t>(rest / lineSize);
    if (wide && (id.d != getLong(mark + 12) || id.f != getLong(mark + 16))) return false;
    id.hash = h.value();
    return true;
}

// The identity by the hash that a name file of `version` binds by.
bool trackerIdentity(const std::string& trackerPath, bool whole, uint16_t version, TrackerIdentity& id) {
    id.version = version;
    return version >= 3 ? trackerIdentityBy<WordHash>(trackerPath, whole, id)
                        : trackerIdentityBy<ByteHash>(trackerPath, whole, id);
}

// The version in the name file at `path`; 0 when it cannot be read. A look ahead only, to pick
// the hash: readNameFile checks the file.
uint16_t versionOf(const std::string& path) {
    uint16_t handle = 0;
    if (dos::openRegularFile(path.c_str(), false, handle) != dos::errNone) return 0;
    uint8_t header[10];
    uint32_t got = 0;
    const bool read = dos::readFile(handle, header, sizeof header, got) == dos::errNone && got == sizeof header;
    fileClose(handle);
    return read ? getWord(header + 8) : 0;
}

}  // namespace

HostNames::Load openCompanion(const std::string& path, uint16_t& handle) {
    using Load = HostNames::Load;
    // The folder may be shared: only a regular file is read, never through a link.
    const uint16_t rc = dos::openRegularFile(path.c_str(), false, handle);
    if (rc == dos::errFileNotFound || rc == dos::errPathNotFound) return Load::none;
    if (rc != dos::errNone) return Load::damaged;
    // Where others may write, another user's file is none of this scan's.
    if (dos::othersMayPlant(path.substr(0, path.rfind('\\') + 1).c_str()) && !dos::ownOpenFile(handle)) {
        fileClose(handle);
        return Load::foreign;
    }
    return Load::loaded;
}

namespace {

// The most bytes a file entry takes: version 5's bits before and after its coded bytes, each
// of those in at most 13 bits.
constexpr uint64_t maxFileEntry = (65 + 7 + 1 + 17 + maxHostName * 13 + 5 + 3 + 5 + 7) / 8;
static_assert(maxFileEntry >= maxNumberBytes + maxCodedName);

// The most file records that any tracker file holds.
constexpr uint64_t anyFiles = maxTrackerFileSize / fileLineSize;

// The bytes of the name file at `path`, as many as the format holds for the tracker file's
// folders and the larger of its file count and the name file's own: none when there is none;
// damaged when it cannot be read, is larger, has no header of a known version, or (from
// version 2) does not match its checksum. With `kept`, a file from version 2 gives only its header
// and stays open as `*kept` (its size `*keptSize`), its checksum left to the caller.
HostNames::Load readNameFile(const std::string& path, const TrackerIdentity& id, std::vector<uint8_t>& bytes,
                             uint16_t* kept = nullptr, uint64_t* keptSize = nullptr) {
    using Load = HostNames::Load;
    uint16_t handle = 0;
    if (const Load opened = openCompanion(path, handle); opened != Load::loaded) return opened;
    uint64_t size = 0, start = 0;
    bool sound = dos::seekFile(handle, 2, 0, size) == dos::errNone && dos::seekFile(handle, 0, 0, start) == dos::errNone &&
                 size >= nameFileHeaderSizeV1;
    uint64_t have = 0;
    auto readTo = [&](uint64_t end) {
        while (sound && have < end) {
            uint32_t got = 0;
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(end - have, pieceBytes));
            sound = dos::readFile(handle, bytes.data() + have, want, got) == dos::errNone && got > 0 && got <= want;
            have += got;
        }
    };
    if (sound) {
        bytes.resize(nameFileHeaderSizeV1);
        readTo(nameFileHeaderSizeV1);
    }
    if (sound) {
        // More folders than the tracker file's mean another scan; more files, perhaps a cut.
        const uint64_t f = std::max<uint64_t>(id.f, std::min<uint64_t>(getLong(bytes.data() + 16), anyFiles));
        const uint64_t bound = nameFileHeaderSize + uint64_t{id.d} * (maxHostPath + 2) + f * maxFileEntry;
        sound = size <= bound;
    }
    if (sound && kept != nullptr && size >= nameFileHeaderSize) {
        bytes.resize(nameFileHeaderSize);
        readTo(nameFileHeaderSize);
        const uint16_t version = getWord(bytes.data() + 8);
        if (sound && std::memcmp(bytes.data(), magic, sizeof magic) == 0 && getWord(bytes.data() + 10) == 0 &&
            version >= 2 && version <= nameFileVersion) {
            *kept = handle;
            *keptSize = size;
            return Load::loaded;
        }
    }
    if (sound) {
        bytes.resize(size);
        readTo(size);
    }
    fileClose(handle);
    const uint8_t* p = bytes.data();
    if (!sound || std::memcmp(p, magic, sizeof magic) != 0 || getWord(p + 10) != 0) return Load::damaged;
    const uint16_t version = getWord(p + 8);
    if (version == 1) return Load::loaded;
    if (version < 2 || version > nameFileVersion || size < nameFileHeaderSize) return Load::damaged;
    uint64_t checksum;
    if (version == 2) {
        ByteHash entries;
        entries.add(p + nameFileHeaderSize, size - nameFileHeaderSize);
        checksum = finishChecksum(entries, p);
    } else {
        WordHash entries;
        entries.add(p + nameFileHeaderSize, size - nameFileHeaderSize);
        checksum = finishChecksum(entries, p);
    }
    return checksum == getHash(p + checksumAt) ? Load::loaded : Load::damaged;
}

}  // namespace

HostNames::~HostNames() {
    if (open_) fileClose(handle_);
}

HostNames::Load HostNames::load(const std::string& trackerPath) {
    auto reset = [&] {
        if (open_) fileClose(handle_);
        open_ = false;
        buffer_.reset();
        bufferAt_ = 0;
        bufferLength_ = 0;
        size_ = 0;
        std::vector<uint8_t>().swap(bytes_);
        std::string().swap(pathText_);
        std::vector<uint32_t>().swap(folderAt_);
        std::vector<uint16_t>().swap(folderLength_);
        std::vector<uint32_t>().swap(fileName_);
        std::vector<Checkpoint>().swap(checkpoints_);
        std::string().swap(checkpointNames_);
        std::string().swap(folderShortNames_);
        packed_ = false;
        version_ = 0;
        filesAt_ = files_ = entries_ = 0;
        cursor_ = Cursor{};
    };
    reset();
    const std::string path = nameFilePath(trackerPath);
    TrackerIdentity id;
    id.folderNames = true;
    bool identified = trackerIdentity(trackerPath, true, versionOf(path), id);
    folderShortNames_.swap(id.shortNames);
    uint16_t handle = 0xFFFF;
    const Load read = readNameFile(path, id, bytes_, &handle, &size_);
    if (handle != 0xFFFF) {
        handle_ = handle;
        open_ = true;
    }
    auto damaged = [&](Load why) {
        reset();
        return why;
    };
    if (read != Load::loaded) return damaged(read);
    const Entries entries = open_ ? readEntries() : Entries::sound;
    std::string().swap(folderShortNames_);
    if (entries == Entries::damaged) return damaged(Load::damaged);
    // A name file replaced since its version was looked at binds by the other hash.
    if (const uint16_t version = getWord(bytes_.data() + 8); identified && (version >= 3) != (id.version >= 3))
        identified = trackerIdentity(trackerPath, true, version, id);
    if (!identified) return damaged(Load::foreign);
    const uint8_t* p = bytes_.data();
    const uint8_t* end = p + bytes_.size();
    const uint32_t d = id.d, f = id.f;
    if (getLong(p + 12) != d || getLong(p + 16) != f || getHash(p + 20) != id.hash) return damaged(Load::foreign);
    const uint32_t m = getLong(p + 28);
    if (m > f || entries == Entries::broken) return damaged(Load::damaged);
    packed_ = open_;
    p += nameFileHeaderSizeV1;

    if (packed_) {
        std::vector<uint8_t>().swap(bytes_);
        return Load::loaded;
    }
    folderAt_.reserve(d);
    folderLength_.reserve(d);
    for (uint32_t k = 0; k < d; ++k) {
        const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (nul == nullptr) return damaged(Load::damaged);
        const std::string_view folder(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
        if (!folder.empty() && !validPath(folder)) return damaged(Load::damaged);
        folderAt_.push_back(static_cast<uint32_t>(pathText_.size()));
        folderLength_.push_back(static_cast<uint16_t>(folder.size()));
        pathText_ += folder;
        if (pathText_.size() >= UINT32_MAX) return damaged(Load::damaged);
        p = nul + 1;
    }
    fileName_.assign(f, 0);
    uint64_t index = 0;
    for (uint32_t e = 0; e < m; ++e) {
        uint32_t skip = 0;
        if (!getSkip(p, end, skip)) return damaged(Load::damaged);
        index += skip;
        const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (index >= f || nul == nullptr ||
            !validName(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p))))
            return damaged(Load::damaged);
        fileName_[index] = static_cast<uint32_t>(p - bytes_.data()) + 1;
        p = nul + 1;
        ++index;
    }
    if (p != end) return damaged(Load::damaged);
    return Load::loaded;
}

const uint8_t* HostNames::readWindow(uint64_t at) const {
    if (at > size_) return nullptr;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(bufferSize, size_ - at));
    uint64_t position = 0;
    uint32_t have = 0;
    bufferLength_ = 0;  // nothing sound in the buffer until it is read whole
    if (dos::seekFile(handle_, 0, static_cast<int64_t>(at), position) != dos::errNone || position != at) return nullptr;
    while (have < n) {
        uint32_t got = 0;
        if (dos::readFile(handle_, buffer_.get() + have, n - have, got) != dos::errNone || got == 0 || got > n - have)
            return nullptr;
        have += got;
    }
    if (hash_) {
        // The load reads forward from where it hashed last.
        if (at > hashedTo_) return nullptr;
        if (at + n > hashedTo_) hash_(buffer_.get() + (hashedTo_ - at), static_cast<size_t>(at + n - hashedTo_));
        hashedTo_ = std::max(hashedTo_, at + n);
    }
    bufferAt_ = at;
    bufferLength_ = n;
    return buffer_.get();
}

HostNames::Entries HostNames::readEntries() {
    // The entries are read from the open file as they are checked, each byte hashed as it comes
    // in: what the checksum covers is what was checked.
    const uint8_t* header = bytes_.data();
    version_ = getWord(header + 8);
    const uint32_t d = getLong(header + 12), f = getLong(header + 16), m = getLong(header + 28);
    // Each entry takes at least one byte, each folder's two.
    const uint64_t room = size_ - nameFileHeaderSize;
    const bool fits = d > 0 && d <= room / 2 && m <= f && m <= room;
    buffer_.reset(new uint8_t[bufferSize]);
    ByteHash byteHash;
    WordHash wordHash;
    hashedTo_ = nameFileHeaderSize;
    hash_ = [&](const uint8_t* bytes, size_t n) {
        if (version_ == 2) byteHash.add(bytes, n);
        else wordHash.add(bytes, n);
    };
    uint64_t at = nameFileHeaderSize;
    const bool sound = fits && readFolders(at, d) && checkFiles(at, f, m);
    // Entries that break the format: the rest of the file for the checksum, which tells a damaged
    // file from one whose counts are another scan's.
    const uint8_t* end = nullptr;
    while (hashedTo_ < size_ && window(hashedTo_, end) != nullptr) {
    }
    hash_ = nullptr;
    const uint64_t checksum = version_ == 2 ? finishChecksum(byteHash, header) : finishChecksum(wordHash, header);
    if (hashedTo_ != size_ || checksum != getHash(header + checksumAt)) return Entries::damaged;
    return sound ? Entries::sound : Entries::broken;
}

// The file entries of version 2 on are decoded once to check them and then again only as they
// are asked for, in stored order: what stays is a checkpoint now and then.
bool HostNames::checkFiles(uint64_t at, uint32_t f, uint32_t m) {
    files_ = f;
    entries_ = m;
    checkpoints_.reserve(m / checkpointEvery + 1);
    cursor_ = Cursor{};
    cursor_.at = filesAt_ = at;
    for (uint32_t e = 0; e < m; ++e) {
        if (e % checkpointEvery == 0) {
            checkpoints_.push_back(Checkpoint{cursor_.at, static_cast<uint32_t>(cursor_.nextFrom),
                                              static_cast<uint32_t>(checkpointNames_.size()),
                                              static_cast<uint16_t>(heldName().size()), cursor_.extension,
                                              cursor_.start, static_cast<uint8_t>(cursor_.moreLength)});
            checkpointNames_ += heldName();
            checkpointNames_.append(cursor_.more, cursor_.moreLength);
            if (checkpointNames_.size() >= UINT32_MAX) return false;
        }
        if (!step()) return false;
        if (version_ < 5) {
            if (!validName(cursor_.name) || (cursor_.extension != ownExtension && cursor_.name.size() > maxStem))
                return false;
            continue;
        }
        // What the 8.3 name adds is checked as the name is asked for; the decoding refused the
        // bytes that no name holds.
        const size_t taken = cursor_.start & ~startAsIs;
        const std::string_view held = heldName();
        const size_t whole = taken + held.size() + (cursor_.extension != ownExtension ? 4 + cursor_.moreLength : 0);
        if (whole > maxHostName || (taken == 0 && cursor_.extension == ownExtension && !fitsComponent(held)))
            return false;
    }
    if (cursor_.at != size_) return false;
    cursor_ = Cursor{};
    cursor_.at = filesAt_;
    return true;
}

bool HostNames::step() const {
    if (cursor_.entry == entries_) return false;
    if (version_ >= 5) return step5(UINT64_MAX) == Step::taken;
    const uint8_t* end = nullptr;
    const uint8_t* const start = window(cursor_.at, end);
    const uint8_t* q = start;
    uint64_t number = 0;
    // Checked at the load; what fails later (a file written over in place) ends the names there.
    if (start == nullptr || !getNumber(q, end, number) || (number >> sharedBits) >= files_ - cursor_.nextFrom ||
        (number & maxShared) > cursor_.name.size() || !decodeName(q, end, cursor_.name, number & maxShared, extensionBits())) {
        cursor_.entry = entries_;
        cursor_.index = UINT64_MAX;
        return false;
    }
    cursor_.index = cursor_.nextFrom + (number >> sharedBits);
    cursor_.nextFrom = cursor_.index + 1;
    cursor_.at += static_cast<uint64_t>(q - start);
    ++cursor_.entry;
    return true;
}

HostNames::Step HostNames::step5(uint64_t last) const {
    const uint8_t* end = nullptr;
    const uint8_t* const start = window(cursor_.at, end);
    const uint8_t* q = start;
    uint64_t skip = 0, taken = 0, shared = 0;
    uint32_t asIs = 0, extension = 0, more = 0;
    size_t n = 0, restLength = 0;
    auto failed = [&] {
        cursor_.entry = entries_;
        cursor_.index = UINT64_MAX;
        return Step::failed;
    };
    cursor_.nextIndex = UINT64_MAX;
    if (start == nullptr) return failed();
    BitReader bits(start, end);
    if (!bits.gamma(32, skip) || skip - 1 >= files_ - cursor_.nextFrom) return failed();
    if (cursor_.nextFrom + skip - 1 > last) {
        cursor_.nextIndex = cursor_.nextFrom + skip - 1;
        return Step::past;
    }
    if (!bits.gamma(3, taken) || taken > 13 ||
        (taken > 1 && !bits.take(1, asIs)) || !bits.gamma(8, shared) || shared - 1 > cursor_.heldLength)
        return failed();
    // The bytes shared are where they are; what a failed read leaves is not used again.
    n = static_cast<size_t>(shared - 1);
    if (!bits.name(cursor_.held, n) || !bits.take(1, extension) ||
        (extension != 0 && (!bits.take(2, more) || ((more & 1) != 0 && !bits.name(cursor_.more, restLength)))) ||
        !bits.finish(q))
        return failed();
    cursor_.heldLength = static_cast<uint16_t>(n);
    cursor_.start = static_cast<uint8_t>((taken - 1) | (asIs != 0 ? startAsIs : 0));
    cursor_.extension = extension == 0 ? ownExtension : (more & 2) != 0 ? dosExtension : lowerExtension;
    cursor_.moreLength = static_cast<uint16_t>(restLength);
    cursor_.index = cursor_.nextFrom + skip - 1;
    cursor_.nextFrom = cursor_.index + 1;
    cursor_.at += static_cast<uint64_t>(q - start);
    ++cursor_.entry;
    return Step::taken;
}

void HostNames::seek(uint64_t index) const {
    // Back, or from the start (or a read that failed): from the last checkpoint whose entry comes
    // at or before the record.
    if (cursor_.index == UINT64_MAX || index < cursor_.index) {
        auto at = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), index,
                                   [](uint64_t i, const Checkpoint& c) { return i < c.nextFrom; });
        const Checkpoint& c = at == checkpoints_.begin() ? checkpoints_.front() : *(at - 1);
        const uint32_t e = static_cast<uint32_t>(&c - checkpoints_.data()) * checkpointEvery;
        cursor_.at = c.at;
        cursor_.nextIndex = UINT64_MAX;
        cursor_.entry = e;
        cursor_.nextFrom = c.nextFrom;
        cursor_.index = e == 0 ? UINT64_MAX : c.nextFrom - 1u;
        if (version_ >= 5) {
            std::memcpy(cursor_.held, checkpointNames_.data() + c.previous, c.length);
            if (c.moreLength > 0)
                std::memcpy(cursor_.more, checkpointNames_.data() + c.previous + c.length, c.moreLength);
            cursor_.heldLength = c.length;
            cursor_.moreLength = c.moreLength;
        } else {
            cursor_.name.assign(checkpointNames_, c.previous, c.length);
        }
        cursor_.extension = c.extension;
        cursor_.start = c.start;
    }
    // Forward while the next entry is at or before the record.
    if (version_ >= 5) {
        while (cursor_.entry < entries_ && (cursor_.nextIndex == UINT64_MAX || cursor_.nextIndex <= index) &&
               step5(index) == Step::taken) {
        }
        return;
    }
    while (cursor_.entry < entries_) {
        const uint8_t* end = nullptr;
        const uint8_t* q = window(cursor_.at, end);
        uint64_t number = 0;
        if (q == nullptr || !getNumber(q, end, number) || cursor_.nextFrom + (number >> sharedBits) > index) break;
        if (!step()) break;
    }
}

std::string_view HostNames::nameOf(uint32_t index, const char* shortName) const {
    if (!packed_) {
        return index < fileName_.size() && fileName_[index] != 0
                   ? std::string_view(reinterpret_cast<const char*>(bytes_.data()) + fileName_[index] - 1)
                   : std::string_view{};
    }
    if (index >= files_ || entries_ == 0) return {};
    seek(index);
    if (cursor_.index != index) return {};
    if (cursor_.extension == ownExtension && cursor_.start == 0) return heldName();
    const std::string_view dos = shortNameOf(shortName);
    if (version_ >= 5) return composed5(dos);
    // The extension of the 8.3 name, which a sound file gives every record whose entry takes it.
    const size_t dot = dos.find('.');
    if (dot == std::string_view::npos || dot + 1 == dos.size()) return cursor_.name;
    composed_.assign(cursor_.name);
    composed_ += '.';
    for (const char c : dos.substr(dot + 1))
        composed_ += cursor_.extension == lowerExtension && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return composed_;
}

// The name of the cursor's entry with what it takes from the record's 8.3 name `dos`; none when
// that cannot be (a tracker file that does not go with the names) or makes no name. The bytes
// held were checked at the load, and the 8.3 name's are the record's own.
std::string_view HostNames::composed5(std::string_view dos) const {
    const size_t taken = cursor_.start & ~startAsIs, held = cursor_.heldLength;
    if (taken > dos.size()) return {};
    std::string_view extension;
    if (cursor_.extension != ownExtension) {
        const size_t dot = dos.find('.');
        if (dot == std::string_view::npos || dot + 1 == dos.size()) return {};
        extension = dos.substr(dot + 1);
    }
    const size_t more = cursor_.extension != ownExtension ? 1 + extension.size() + cursor_.moreLength : 0;
    if (taken + held + more > maxHostName) return {};
    char* out = composedName_;
    const auto cased = [](char* to, std::string_view from, bool asIs) {
        for (const char c : from) *to++ = !asIs && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    cased(out, dos.substr(0, taken), (cursor_.start & startAsIs) != 0);
    std::memcpy(out + taken, cursor_.held, held);
    if (more > 0) {
        out[taken + held] = '.';
        cased(out + taken + held + 1, extension, cursor_.extension == dosExtension);
        if (cursor_.moreLength > 0)
            std::memcpy(out + taken + held + 1 + extension.size(), cursor_.more, cursor_.moreLength);
    }
    const std::string_view name(out, taken + held + more);
    return fitsComponent(name) ? name : std::string_view{};
}

// A version 5 folder entry's parent from `p`: 0 for a root (the whole first byte, `p` past it),
// or the 1-based directory record; false when its bits break the format.
bool HostNames::folderParent5(const uint8_t*& p, const uint8_t* end, uint32_t k, const std::vector<uint32_t>& parent,
                              uint32_t& number) const {
    BitReader bits(p, end);
    uint32_t levels = 0;
    uint64_t n = 0;
    if (!bits.take(1, levels)) return false;
    if (levels == 0) {
        if (!bits.gamma(32, n) || n - 1 > UINT32_MAX) return false;
        number = static_cast<uint32_t>(n - 1);
        return number > 0 || bits.finish(p);
    }
    // Up from the folder before this one, through folders before it only.
    if (!bits.gamma(11, n) || n > maxLevels || k == 0) return false;
    uint32_t x = k - 1;
    for (uint64_t j = 1; j < n; ++j) {
        if (parent[x] >= k) return false;  // a root's, too
        x = parent[x];
    }
    number = x + 1;
    // The name's bits follow in the same bytes: they are read again from the entry's start.
    return true;
}

// A version 5 folder entry's name after its parent's bits: its start from the folder's 8.3 name
// and the rest coded; `p` (the entry's start) moves past the entry.
bool HostNames::folderName5(const uint8_t*& p, const uint8_t* end, uint32_t k, std::string& out) const {
    BitReader bits(p, end);
    uint32_t levels = 0, asIs = 0;
    uint64_t n = 0, start = 0;
    if (!bits.take(1, levels) || !bits.gamma(levels != 0 ? 11 : 32, n) || !bits.gamma(3, start) || start > 13 ||
        (start > 1 && !bits.take(1, asIs)) || size_t{k} * 13 + 13 > folderShortNames_.size())
        return false;
    const char* dos = folderShortNames_.data() + size_t{k} * 13;
    if (start - 1 > static_cast<uint8_t>(dos[0])) return false;
    out.clear();
    appendCased(out, std::string_view(dos + 1, start - 1), asIs != 0);
    char name[maxHostName];
    size_t length = out.size();
    std::memcpy(name, out.data(), length);
    if (!bits.name(name, length) || !bits.finish(p)) return false;
    out.assign(name, length);
    return true;
}

bool HostNames::readFolders(uint64_t& at, uint32_t d) {
    constexpr uint32_t root = 0xFFFFFFFF;
    // Per folder its parent and its name (a root: its path), the names one after another.
    std::vector<uint32_t> parent(d), nameAt(d), length(d);
    std::string names, name;
    for (uint32_t k = 0; k < d; ++k) {
        const uint8_t* end = nullptr;
        const uint8_t* const start = window(at, end);
        const uint8_t* p = start;
        uint32_t number = 0;
        if (p == nullptr) return false;
        if (version_ >= 5) {
            if (!folderParent5(p, end, k, parent, number)) return false;
        } else if (!getSkip(p, end, number)) {
            return false;
        }
        if (number > d || number == k + 1) return false;
        if (number == 0) {
            const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
            if (nul == nullptr) return false;
            name.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
            if (!name.empty() && !validPath(name)) return false;
            parent[k] = root;
            p = nul + 1;
        } else {
            if (!(version_ >= 5 ? folderName5(p, end, k, name) : decodeName(p, end, name)) || !validName(name))
                return false;
            parent[k] = number - 1;
        }
        at += static_cast<uint64_t>(p - start);
        nameAt[k] = static_cast<uint32_t>(names.size());
        length[k] = static_cast<uint32_t>(name.size());
        names += name;
    }
    // Each folder's path after its parent's, whichever comes first in the directory order: its
    // length first, then, laid out one after another, its bytes.
    enum : uint8_t { open, resolving, resolved };
    std::vector<uint8_t> state(d, open);
    std::vector<uint32_t> chain, order;
    order.reserve(d);
    const auto isSlash = [&](uint32_t k) { return parent[k] == root && length[k] == 1; };
    for (uint32_t k = 0; k < d; ++k) {
        uint32_t x = k;
        for (; state[x] == open && parent[x] != root; x = parent[x]) {
            state[x] = resolving;
            chain.push_back(x);
        }
        if (state[x] == resolving) return false;  // a folder inside itself
        if (state[x] == open) order.push_back(x);
        state[x] = resolved;
        for (; !chain.empty(); chain.pop_back()) {
            const uint32_t y = chain.back(), above = parent[y];
            const uint32_t whole = length[above] + (isSlash(above) ? 0 : 1) + length[y];
            if (length[above] == 0 || whole > maxHostPath) return false;
            length[y] = whole;
            state[y] = resolved;
            order.push_back(y);
        }
    }
    // `order` has each parent before its folders. A folder's path is the start of its first
    // subfolder's, so that only the paths of folders without subfolders take bytes of their own.
    constexpr uint32_t none = 0xFFFFFFFF;
    std::vector<uint32_t> heir(d, none);
    for (uint32_t k = 0; k < d; ++k)
        if (parent[k] != root && heir[parent[k]] == none) heir[parent[k]] = k;
    std::vector<uint32_t> placeOf(d);
    uint64_t total = 0;
    for (auto k = order.rbegin(); k != order.rend(); ++k) {
        if (heir[*k] != none) {
            placeOf[*k] = placeOf[heir[*k]];
            continue;
        }
        placeOf[*k] = static_cast<uint32_t>(total);
        total += length[*k];
        if (total >= UINT32_MAX) return false;
    }
    pathText_.resize(static_cast<size_t>(total));
    for (const uint32_t k : order) {
        char* out = pathText_.data() + placeOf[k];
        if (parent[k] == root) {
            std::memcpy(out, names.data() + nameAt[k], length[k]);
            continue;
        }
        const uint32_t above = parent[k];
        if (placeOf[above] != placeOf[k]) std::memcpy(out, pathText_.data() + placeOf[above], length[above]);
        size_t n = length[above];
        if (!isSlash(above)) out[n++] = '/';
        std::memcpy(out + n, names.data() + nameAt[k], length[k] - n);
    }
    folderAt_.swap(placeOf);
    folderLength_.assign(length.begin(), length.end());
    return true;
}

bool HostNames::trackerCut(const std::string& trackerPath, uint32_t directories, uint32_t files, uint32_t& records,
                           uint32_t& named) {
    const std::string path = nameFilePath(trackerPath);
    // Most name files count what their tracker files hold: their header says so, and nothing
    // else of them (or of the tracker file) is read.
    {
        uint16_t handle = 0;
        if (openCompanion(path, handle) != Load::loaded) return false;
        uint8_t header[nameFileHeaderSize];
        uint32_t got = 0;
        const bool read = dos::readFile(handle, header, sizeof header, got) == dos::errNone && got == sizeof header;
        fileClose(handle);
        if (!read || getLong(header + 12) != directories || getLong(header + 16) <= files) return false;
    }
    TrackerIdentity id;
    std::vector<uint8_t> bytes;
    if (!trackerIdentity(trackerPath, false, versionOf(path), id) || readNameFile(path, id, bytes) != Load::loaded ||
        getWord(bytes.data() + 8) < 2 || (getWord(bytes.data() + 8) >= 3) != (id.version >= 3))
        return false;
    records = id.f;
    named = getLong(bytes.data() + 16);
    return getLong(bytes.data() + 12) == id.d && named > id.f && getHash(bytes.data() + 32) == id.folderTableHash;
}

std::string_view HostNames::folderPath(uint32_t dirNumber) const {
    return dirNumber >= 1 && dirNumber <= folderAt_.size()
               ? std::string_view(pathText_).substr(folderAt_[dirNumber - 1], folderLength_[dirNumber - 1])
               : std::string_view{};
}

bool HostNames::filePath(uint32_t index, uint32_t dirNumber, const char* shortName, std::string& path) const {
    const std::string_view folder = folderPath(dirNumber);
    path.clear();
    if (folder.empty()) return false;
    const std::string_view kept = nameOf(index, shortName);
    path.assign(folder);
    if (path.back() != '/') path.push_back('/');
    path += kept.empty() ? shortNameOf(shortName) : kept;
    return true;
}

// Read-only views for the comparison.

size_t ScanNames::directoryHostPath(const DirectoryRecord& record, TrackerFormat format, char* out) const {
    const uint32_t scan = recordScanNumber(record, format);
    return scan >= 2 && scan - 2u < parent_.size() ? folderPath(scan - 2u, out) : 0;
}

bool ScanNames::keptPlaces(RecordList& directories, RecordList& files,
                           const std::function<void(uint32_t index, uint32_t place)>& take) const {
    const uint32_t d = directories.recordCount;
    if (!sound_ || parent_.size() != d || filesEnd_.size() != d) return false;
    const TrackerFormat format = formatOf(files);
    // Per directory record its folder; per folder where its next name is, as the writer goes.
    std::vector<uint32_t> folderAt;
    folderAt.reserve(d);
    listGoTo(directories, 0);
    while (const uint8_t* record = listNext(directories)) {
        const uint32_t scan = recordScanNumber(*reinterpret_cast<const DirectoryRecord*>(record), format);
        if (scan < 2 || scan - 2u >= d) return false;
        folderAt.push_back(scan - 2u);
    }
    std::vector<FolderCursor> cursors(d);
    auto takeSkip = [&](FolderCursor& s) {
        if (s.cursor == s.end) {
            s.skip = FolderCursor::none;
            return;
        }
        s.cursor = fileNames_.skipGap(s.cursor);
        const uint8_t* p = fileNames_.at(s.cursor);
        const uint8_t* start = p;
        getSkip(p, p + maxSkipBytes, s.skip);
        s.cursor += static_cast<uint32_t>(p - start);
    };
    for (uint32_t k = 0; k < d; ++k) {
        cursors[k].cursor = k == 0 ? 0 : filesEnd_[k - 1];
        cursors[k].end = filesEnd_[k];
        takeSkip(cursors[k]);
    }
    // Checked whole before anything is told.
    listGoTo(files, 0);
    while (const uint8_t* record = listNext(files)) {
        const uint32_t position = recordDirNumber(*reinterpret_cast<const FileRecord*>(record), format);
        if (position == 0 || position > d) return false;
    }
    listGoTo(files, 0);
    for (uint32_t index = 0; const uint8_t* record = listNext(files); ++index) {
        FolderCursor& s = cursors[folderAt[recordDirNumber(*reinterpret_cast<const FileRecord*>(record), format) - 1u]];
        if (s.skip != 0) {
            if (s.skip != FolderCursor::none) --s.skip;
            continue;
        }
        const uint8_t* packed = fileNames_.at(s.cursor);
        const uint8_t* after = packed;
        char name[maxHostName];
        unpackName(after, name);
        take(index, s.cursor);
        s.cursor += static_cast<uint32_t>(after - packed);
        takeSkip(s);
    }
    listGoTo(files, 0);
    listGoTo(directories, 0);
    return true;
}

bool ScanNames::keptNames(RecordList& directories, RecordList& files,
                          const std::function<void(uint32_t index, std::string_view name)>& take) const {
    char name[maxHostName];
    return keptPlaces(directories, files, [&](uint32_t index, uint32_t place) { take(index, std::string_view(name, keptNameAt(place, name))); });
}

size_t ScanNames::keptNameAt(uint32_t place, char* out) const {
    const uint8_t* p = fileNames_.at(place);
    return unpackName(p, out);
}

std::string_view HostNames::keptName(uint32_t index, const char* shortName) const { return nameOf(index, shortName); }

uint64_t tablesBinding(RecordList& directories, RecordList& files) {
    WordHash h;
    const TrackerFormat format = formatOf(files);
    if (format == TrackerFormat::wide) {
        uint8_t mark[wideMarkSize];
        makeWideMark(mark, directories.recordCount, files.recordCount);
        h.add(mark, sizeof mark);
    }
    listGoTo(directories, 0);
    while (const uint8_t* record = listNext(directories)) hashLine(h, record, directoryRecordSize);
    h.add(tableSeparator, 2);
    listGoTo(files, 0);
    while (const uint8_t* record = listNext(files)) hashLine(h, record, fileRecordSizeOf(format));
    listGoTo(directories, 0);
    listGoTo(files, 0);
    return h.value();
}

bool trackerBinding(const std::string& trackerPath, uint32_t& d, uint32_t& f, uint64_t& binding) {
    TrackerIdentity id;
    if (!trackerIdentity(trackerPath, true, nameFileVersion, id)) return false;
    d = id.d;
    f = id.f;
    binding = id.hash;
    return true;
}
