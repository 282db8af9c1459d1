// The pattern matcher of QMK.EXC and the loading of the file.
#include "tracker/exclusions.h"
#include <algorithm>
#include <cstring>
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/host/machine_config.h"
#include "qmk_data/alerts.h"
#include "runtime/text.h"
#include "tracker/tracker_files.h"

// Decides which files and folders are left out, from a file of patterns with one pattern per line.
// loadExclusions finds and reads the file, parse cuts it into lines, and compile and
// compileSegment turn a line into segments of tokens. Matching then walks down the tree: root
// gives the starting state, below the state of a subfolder, and entry the verdict on a name inside
// a folder. A state is the set of places reached in the patterns, stored once and passed on as a
// Folder number, which holds only until the next parse. Where several patterns take a name, the
// last one in the file decides.
Exclusions runExclusions;
// While this is set, entry also works out takenBack; it does not change which entries are
// excluded.
ExclusionWitness exclusionWitness;

namespace {

// The path reloadExclusions loads by. While it is empty and no setting names a file, a reload
// finds no file, reports no error and leaves nothing out.
std::string exclusionsConfig;

}  // namespace

// Compiles one name between slashes. The caller must pass an empty why, since the result is
// why.empty(). "**" means any depth only as a whole segment; inside a name, as in "a**b", the run
// becomes a single star.
bool Exclusions::compileSegment(std::string_view text, Segment& segment, std::string& why) {
    if (text == "**") {
        segment.anyDepth = true;
        return true;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (++i == text.size()) {
                why = "it ends in a lone \\";
                return false;
            }
            // An escaped byte leaves literal alone, so "\*" is still compared as plain text and
            // matches only a file named "*".
            segment.bytes += text[i];
            segment.tokens.push_back({Token::byte, static_cast<uint8_t>(text[i]), 0});
        } else if (c == '*') {
            segment.literal = false;
            if (segment.tokens.empty() || segment.tokens.back().kind != Token::star) segment.tokens.push_back({Token::star, 0, 0});
        } else if (c == '?') {
            segment.literal = false;
            segment.tokens.push_back({Token::any, 0, 0});
        } else if (c == '[') {
            segment.literal = false;
            std::vector<bool> set(256, false);
            size_t j = i + 1;
            const bool negate = j < text.size() && (text[j] == '!' || text[j] == '^');
            if (negate) ++j;
            bool closed = false;
            // A ] in first place is a member, not the end: "[]a]" takes ] or a, while "[]" is
            // never closed and is refused.
            for (bool first = true; j < text.size(); first = false) {
                if (text[j] == ']' && !first) {
                    closed = true;
                    break;
                }
                uint8_t low = static_cast<uint8_t>(text[j]);
                if (text[j] == '\\' && j + 1 < text.size()) low = static_cast<uint8_t>(text[++j]);
                ++j;
                uint8_t high = low;
                // A - just before the closing ] is an ordinary member: "[a-c]" takes a, b and c,
                // but "[a-]" takes a and -.
                if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
                    ++j;
                    high = static_cast<uint8_t>(text[j]);
                    if (text[j] == '\\' && j + 1 < text.size()) high = static_cast<uint8_t>(text[++j]);
                    ++j;
                    if (high < low) {
                        why = "the range " + std::string(1, static_cast<char>(low)) + "-" +
                              std::string(1, static_cast<char>(high)) + " runs backwards";
                        return false;
                    }
                }
                // The counter is wider than a byte; a uint8_t would wrap from 255 to 0 and never
                // end a range whose high end is 255.
                for (unsigned b = low; b <= high; ++b) set[b] = true;
            }
            if (!closed) {
                why = "a [ is not closed by ]";
                return false;
            }
            if (negate) set.flip();
            // The token keeps an index into sets_, which all patterns share, so sets_ may only be
            // cleared together with the patterns.
            sets_.push_back(std::move(set));
            segment.tokens.push_back({Token::set, 0, static_cast<uint32_t>(sets_.size() - 1)});
            i = j;
        } else {
            segment.bytes += c;
            segment.tokens.push_back({Token::byte, static_cast<uint8_t>(c), 0});
        }
    }
    // Tested on the bytes left after escapes, so "\." is refused like "."; a segment with a
    // wildcard, such as ".*", is not literal and passes.
    if (segment.literal && (segment.bytes == "." || segment.bytes == ".."))
        why = "a host path holds no . or .. folder";
    const std::vector<Token>& tokens = segment.tokens;
    // One star followed by plain bytes needs no token walk: "*.tmp" is kept as ".tmp" and matches
    // by comparing the end of the name.
    segment.suffix = !segment.literal && tokens.size() > 1 && tokens[0].kind == Token::star &&
                     std::all_of(tokens.begin() + 1, tokens.end(), [](const Token& t) { return t.kind == Token::byte; });
    if (segment.suffix) segment.bytes.clear();
    for (size_t i = 1; segment.suffix && i < tokens.size(); ++i) segment.bytes += static_cast<char>(tokens[i].value);
    return why.empty();
}

// Peels the line from the outside in: carriage return, trailing blanks, leading "!", final "/",
// then leading "/". The order matters, as "!/build/" must lose its "!" before the leading slash
// can be seen.
bool Exclusions::compile(std::string_view line, Pattern& pattern, std::string& why) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing blanks go, but not one that a backslash keeps.
    size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') {
        size_t backslashes = 0;
        while (backslashes < end - 1 && line[end - 2 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 1) break;
        --end;
    }
    line = line.substr(0, end);
    pattern.text = std::string(line);
    if (!line.empty() && line[0] == '!') {
        pattern.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
        pattern.foldersOnly = true;
        line.remove_suffix(1);
    }
    // Looked up after the final slash has gone but before the leading one goes: "build/" matches
    // at any depth, while "/build" and "a/b" are tied to the host root.
    const bool anchored = line.find('/') != std::string_view::npos;
    if (!line.empty() && line[0] == '/') line.remove_prefix(1);
    if (line.empty()) {
        why = "it names no folder or file (the host root cannot be left out)";
        return false;
    }
    if (!anchored) {
        Segment any;
        any.anyDepth = true;
        pattern.segments.push_back(std::move(any));
    }
    for (size_t start = 0; start <= line.size();) {
        // The cut at slashes comes before sets are read, so "[a/b]" falls into "[a" and "b]" and
        // is refused as an unclosed set.
        const size_t slash = std::min(line.find('/', start), line.size());
        const std::string_view part = line.substr(start, slash - start);
        if (part.empty()) {
            why = "it holds an empty folder name (//)";
            return false;
        }
        Segment segment;
        if (!compileSegment(part, segment, why)) return false;
        // "**/**" is "**".
        if (!(segment.anyDepth && !pattern.segments.empty() && pattern.segments.back().anyDepth))
            pattern.segments.push_back(std::move(segment));
        start = slash + 1;
    }
    // A final "**" is everything below its folder, not the folder: one name and then any depth.
    if (pattern.segments.back().anyDepth) {
        Segment one;
        one.literal = false;
        one.tokens.push_back({Token::star, 0, 0});
        pattern.segments.insert(pattern.segments.end() - 1, std::move(one));
    }
    pattern.anywhere = pattern.segments.size() == 2 && pattern.segments[0].anyDepth && !pattern.segments[1].anyDepth;
    return true;
}

// On failure line is the number of the bad line, or 0 when the whole file is too large, and no
// pattern is kept, so a file is never applied in part.
bool Exclusions::parse(std::string_view text, size_t& line, std::string& why) {
    patterns_.clear();
    sets_.clear();
    anywhere_.clear();
    folders_.clear();
    folderIds_.clear();
    line = 0;
    why.clear();
    // The reason is taken by value because one caller passes why itself.
    auto fail = [&](std::string reason) {
        why = std::move(reason);
        patterns_.clear();
        anywhere_.clear();
        return false;
    };
    if (text.size() > maxExclusionsBytes) return fail("the file is larger than 1 MiB");
    for (size_t start = 0; start < text.size();) {
        const size_t newline = std::min(text.find('\n', start), text.size());
        const std::string_view raw = text.substr(start, newline - start);
        start = newline + 1;
        ++line;
        // This and the length test come before comments are skipped, so a comment line can fail
        // the file too.
        if (raw.find('\0') != std::string_view::npos) return fail("it holds a NUL byte");
        if (raw.size() > maxExclusionLine) return fail("it is longer than 4,095 bytes");
        // Only a # in the first byte makes a comment: " #x" is a pattern, and "\#x" names a file
        // that starts with #.
        if (raw.find_first_not_of(" \r") == std::string_view::npos || raw[0] == '#') continue;
        Pattern pattern;
        pattern.line = line;
        if (!compile(raw, pattern, why)) return fail(why);
        if (patterns_.size() == maxExclusionPatterns) return fail("the file holds more than 10,000 patterns");
        patterns_.push_back(std::move(pattern));
    }
    // Filled from the last pattern to the first, so that entry can stop at its first match.
    for (size_t p = patterns_.size(); p-- > 0;)
        if (patterns_[p].anywhere) anywhere_.push_back(static_cast<uint32_t>(p));
    line = 0;
    return true;
}

bool Exclusions::matches(const Segment& segment, std::string_view name) const {
    if (segment.literal) return name == segment.bytes;
    if (segment.suffix) return name.ends_with(segment.bytes);
    // One star at a time: on a mismatch the last star takes one byte more.
    const std::vector<Token>& tokens = segment.tokens;
    // With "a*b?" and "abbc", the star first takes nothing and "b?" uses up "bb", leaving c over.
    // The walk returns to the star, which takes one b, and "b?" then fits "bc". Only the last star
    // is ever retried, so the work stays within name length times token count.
    size_t t = 0, n = 0, starToken = SIZE_MAX, starName = 0;
    while (n < name.size()) {
        if (t < tokens.size()) {
            const Token& token = tokens[t];
            const uint8_t c = static_cast<uint8_t>(name[n]);
            if (token.kind == Token::star) {
                starToken = t++;
                starName = n;
                continue;
            }
            if (token.kind == Token::any || (token.kind == Token::byte && token.value == c) ||
                (token.kind == Token::set && sets_[token.setIndex][c])) {
                ++t;
                ++n;
                continue;
            }
        }
        if (starToken == SIZE_MAX) return false;
        t = starToken + 1;
        n = ++starName;
    }
    while (t < tokens.size() && tokens[t].kind == Token::star) ++t;
    return t == tokens.size();
}

void Exclusions::close(const Pattern& pattern, Place place, std::vector<Place>& out) const {
    out.push_back(place);
    while (place.segment < pattern.segments.size() && pattern.segments[place.segment].anyDepth) {
        ++place.segment;
        out.push_back(place);
    }
}

// Sorting and removing duplicates gives equal sets the same key, so folders in the same state
// share one number and folders_ grows with distinct states, not with folders visited. The key is
// the raw bytes of the places, so Place must hold no padding.
Exclusions::Folder Exclusions::intern(std::vector<Place>& places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::string key(reinterpret_cast<const char*>(places.data()), places.size() * sizeof(Place));
    const auto [at, added] = folderIds_.emplace(std::move(key), static_cast<Folder>(folders_.size()));
    if (added) folders_.push_back(places);
    return at->second;
}

Exclusions::Folder Exclusions::root() {
    std::vector<Place> places;
    for (uint32_t p = 0; p < patterns_.size(); ++p)
        if (!patterns_[p].anywhere) close(patterns_[p], Place{p, 0}, places);
    return intern(places);
}

// The caller asks entry about the folder first; this does not test whether it is excluded. The
// folder number must come from root or below, never leftOut, as it is used as an index. New places
// are gathered separately because intern may grow folders_ and move the list being read.
Exclusions::Folder Exclusions::below(Folder folder, std::string_view name) {
    std::vector<Place> places;
    for (const Place& place : folders_[folder]) {
        const Pattern& pattern = patterns_[place.pattern];
        // A used-up pattern has nothing more to match further down and drops out here.
        if (place.segment == pattern.segments.size()) continue;
        const Segment& segment = pattern.segments[place.segment];
        // A "**" place carries on into each subfolder, and close reopens the segment behind it, so
        // that segment can match at this depth too.
        if (segment.anyDepth)
            close(pattern, place, places);
        else if (matches(segment, name))
            close(pattern, Place{place.pattern, place.segment + 1}, places);
    }
    return intern(places);
}

Exclusions::Verdict Exclusions::entry(Folder folder, std::string_view name, bool isFolder) const {
    Verdict verdict;
    auto decide = [&](uint32_t p) {
        // Places are sorted by pattern, but the result does not rest on that: a lower number never
        // replaces a higher one.
        if (static_cast<int>(p) <= verdict.pattern) return;
        verdict.pattern = static_cast<int>(p);
    };
    // The anchored places of the folder: a place whose segment takes the name as the last one.
    for (const Place& place : folders_[folder]) {
        const Pattern& pattern = patterns_[place.pattern];
        if (place.segment + 1 != pattern.segments.size() && !(place.segment + 2 == pattern.segments.size() &&
                                                              pattern.segments[place.segment + 1].anyDepth))
            continue;
        if (pattern.foldersOnly && !isFolder) continue;
        const Segment& segment = pattern.segments[place.segment];
        if (matches(segment, name)) decide(place.pattern);
    }
    for (uint32_t p : anywhere_) {
        // The numbers only fall from here on. If the places gave pattern 7 and anywhere_ holds 9
        // and 4, 9 is tried and 4 ends the loop.
        if (static_cast<int>(p) <= verdict.pattern) break;
        const Pattern& pattern = patterns_[p];
        if ((!pattern.foldersOnly || isFolder) && matches(pattern.segments[1], name)) {
            decide(p);
            break;
        }
    }
    if (verdict.pattern < 0) return verdict;
    // A "!" pattern wins by position like the others: "*.log" followed by "!keep.log" keeps
    // keep.log, the reverse order leaves it out.
    verdict.excluded = !patterns_[verdict.pattern].negated;
    // Only the dry run asks what a "!" took back: a second look, for those entries alone.
    if (!verdict.excluded && exclusionWitness) {
        for (const Place& place : folders_[folder]) {
            const Pattern& pattern = patterns_[place.pattern];
            if (static_cast<int>(place.pattern) >= verdict.pattern || pattern.negated || (pattern.foldersOnly && !isFolder)) continue;
            const bool last = place.segment + 1 == pattern.segments.size() ||
                              (place.segment + 2 == pattern.segments.size() && pattern.segments[place.segment + 1].anyDepth);
            if (last && (pattern.segments[place.segment].anyDepth || matches(pattern.segments[place.segment], name)))
                verdict.takenBack = true;
        }
        for (uint32_t p : anywhere_) {
            const Pattern& pattern = patterns_[p];
            if (static_cast<int>(p) < verdict.pattern && !pattern.negated && (!pattern.foldersOnly || isFolder) &&
                matches(pattern.segments[1], name))
                verdict.takenBack = true;
        }
    }
    return verdict;
}

// Expects an absolute host path, as the first byte is skipped unread. The walk ends at the first
// excluded folder, so with "build/" a later "!build/keep" brings nothing back. Doubled or final
// slashes are ignored, and pattern is written only when leftOut is returned.
Exclusions::Folder Exclusions::folderAt(std::string_view path, int* pattern) {
    Folder folder = root();
    for (size_t start = 1; start < path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, slash - start);
        start = slash + 1;
        if (name.empty()) continue;
        if (const Verdict verdict = entry(folder, name, true); verdict.excluded) {
            if (pattern != nullptr) *pattern = verdict.pattern;
            return leftOut;
        }
        folder = below(folder, name);
    }
    return folder;
}

bool Exclusions::excludesFile(std::string_view path) {
    if (empty()) return false;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    const Folder folder = folderAt(path.substr(0, slash));
    // leftOut has to be tested first, because entry would use it as an index into folders_.
    return folder == leftOut || entry(folder, path.substr(slash + 1), false).excluded;
}

namespace {

// The file to load: QUILLMARK_EXCLUDE's, else QMK.EXC beside QMK.CFG; `named` when the setting
// names it (then it must be there).
std::string exclusionsPath(const std::string& configPath, bool& named) {
    const std::string& setting = platform::excludeFileSetting();
    named = !setting.empty();
    if (named) {
        const size_t slash = setting.rfind('/');
        // For a file directly in the root the cut would leave an empty name, so "/" is passed
        // instead.
        dos::reachHostFolder(slash == 0 ? "/" : setting.substr(0, slash));
        return dos::dosPathOf(setting);
    }
    const size_t backslash = configPath.rfind('\\');
    // Without a folder to look in, the empty path makes loadExclusions succeed with no patterns.
    if (backslash == std::string::npos) return {};
    return configPath.substr(0, backslash + 1) + exclusionsFileName;
}

}  // namespace

// A missing default file is no error, but a missing file named by the setting is. The old patterns
// go first, so each failure leaves nothing excluded, and Folder numbers taken earlier from
// runExclusions no longer mean anything. shownPath is written only once a path is known.
bool loadExclusions(const std::string& configPath, std::string& error, std::string* shownPath) {
    runExclusions = Exclusions{};
    error.clear();
    bool named = false;
    const std::string path = exclusionsPath(configPath, named);
    if (named && dos::hostEntry(platform::excludeFileSetting()) == dos::HostEntry::missing) {
        error = printable(platform::excludeFileSetting()) + " (QUILLMARK_EXCLUDE) does not exist";
        return false;
    }
    if (path.empty()) {
        if (named) error = "QUILLMARK_EXCLUDE names " + printable(platform::excludeFileSetting()) + ", which no drive can reach";
        return !named;
    }
    const std::string shown = named ? printable(platform::excludeFileSetting()) : printable(path);
    if (shownPath != nullptr) *shownPath = shown;
    uint16_t handle = 0;
    const uint16_t rc = dos::openRegularFile(path.c_str(), false, handle);
    if (rc == dos::errFileNotFound || rc == dos::errPathNotFound) {
        if (named) error = shown + " (QUILLMARK_EXCLUDE) does not exist";
        return !named;
    }
    if (rc != dos::errNone) {
        error = shown + " cannot be read as a regular file (a link, a folder or a device is none)";
        return false;
    }
    // Whoever can rewrite the patterns chooses what root's scan does not see.
    if (std::string where; unsafeForRoot(path, where)) {
        dos::closeFile(handle);
        error = "Other users can change " + shown + " (" + printable(where) + " is theirs or open to them)";
        return false;
    }
    // One byte more than the limit, so that parse sees an oversized file as too large instead of
    // taking a cut-off one as complete.
    std::string text(maxExclusionsBytes + 1, '\0');
    size_t have = 0;
    while (have < text.size()) {
        uint32_t got = 0;
        if (dos::readFile(handle, text.data() + have, static_cast<uint32_t>(text.size() - have), got) != dos::errNone) {
            dos::closeFile(handle);
            error = shown + " cannot be read";
            return false;
        }
        // A read may bring less than was asked for; only zero bytes mean the end of the file.
        if (got == 0) break;
        have += got;
    }
    dos::closeFile(handle);
    // The unused rest of the buffer is NUL bytes, for which parse would refuse the file.
    text.resize(have);
    size_t line = 0;
    std::string why;
    if (!runExclusions.parse(text, line, why)) {
        error = line != 0 ? shown + " line " + std::to_string(line) + ": " + why : shown + ": " + why;
        return false;
    }
    return true;
}

void setExclusionsConfig(const std::string& configPath) { exclusionsConfig = configPath; }

// A bad file does not stop the caller: runExclusions is already empty when the alert is posted.
void reloadExclusions() {
    std::string error;
    if (!loadExclusions(exclusionsConfig, error))
        postAlert((" Error! " + error + "; nothing is left out.").c_str());
}
