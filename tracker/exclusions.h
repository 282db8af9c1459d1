// Folders and files left out by pattern: QMK.EXC beside QMK.CFG (or the file QUILLMARK_EXCLUDE
// names), one pattern a line in the syntax of .gitignore over host paths.
//
//   # a comment            blank lines are ignored; trailing blanks too, unless escaped ("\ ")
//   /var/cache/            a slash before the end anchors the pattern at the host root
//   *.tmp                  without one, it matches a name at any depth
//   node_modules/          a final slash matches folders only
//   /home/**/build/        ** as a whole component: any number of folders (none included);
//   **/tmp   /srv/**       a final /** is everything below, not the folder itself
//   *  ?  [a-z]  [!0-9]    within one component; \ takes the next byte as it is
//   !/var/cache/keep/      takes an entry back; the last line that matches an entry decides
//
// A left-out folder is never entered, so nothing below it can be taken back by a later "!".
// Patterns are compiled once; each folder keeps the set of places in the anchored patterns that
// its path has reached, so that an entry is tried only against what can still match it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr const char* exclusionsFileName = "QMK.EXC";
constexpr size_t maxExclusionsBytes = 1 << 20;
constexpr size_t maxExclusionPatterns = 10000;
constexpr size_t maxExclusionLine = 4095;

class Exclusions {
public:
    // A folder's place among the patterns: a number this object gives out.
    using Folder = uint32_t;
    // A folder that is itself left out (a drive whose host folder a pattern names).
    static constexpr Folder leftOut = UINT32_MAX;

    // Compiles the text of a pattern file. False, with `line` (from 1) and `why`, for the first
    // bad line; the patterns are then none.
    bool parse(std::string_view text, size_t& line, std::string& why);
    bool empty() const { return patterns_.empty(); }
    size_t size() const { return patterns_.size(); }
    // The pattern as written (without the trailing blanks) and its line.
    const std::string& text(size_t pattern) const { return patterns_[pattern].text; }
    size_t line(size_t pattern) const { return patterns_[pattern].line; }
    bool takesBack(size_t pattern) const { return patterns_[pattern].negated; }

    // The host root "/", and the folder `name` below `folder` (which must not be left out).
    Folder root();
    Folder below(Folder folder, std::string_view name);
    // The place of the host folder `path` ("/home/me"), or leftOut when it or a folder above it
    // is left out (`pattern`, when given, then tells the pattern that left it out).
    Folder folderAt(std::string_view path, int* pattern = nullptr);

    // What decides an entry `name` of `folder`: the last pattern that matches it, if any.
    struct Verdict {
        bool excluded = false;
        int pattern = -1;        // -1: none matches
        bool takenBack = false;  // a "!" decides and an earlier pattern would have left it out
    };
    Verdict entry(Folder folder, std::string_view name, bool isFolder) const;
    // A file's host path ("/var/cache/apt/x.bin"): it, or a folder above it, is left out.
    bool excludesFile(std::string_view path);

private:
    struct Token {
        enum Kind : uint8_t { byte, any, star, set } kind;
        uint8_t value;      // the byte
        uint32_t setIndex;  // into sets_
    };
    struct Segment {
        bool anyDepth = false;  // "**"
        bool literal = true;    // no wildcard: `bytes` is the name
        bool suffix = false;    // "*" and then no wildcard ("*.log"): `bytes` is what the name ends in
        std::string bytes;
        std::vector<Token> tokens;
    };
    struct Pattern {
        std::string text;
        size_t line = 0;
        bool negated = false;
        bool foldersOnly = false;
        bool anywhere = false;  // ** and one name: tried on every entry, kept in no folder's set
        std::vector<Segment> segments;
    };
    struct Place {
        uint32_t pattern, segment;
        bool operator==(const Place&) const = default;
        bool operator<(const Place& o) const { return pattern != o.pattern ? pattern < o.pattern : segment < o.segment; }
    };

    bool compile(std::string_view line, Pattern& pattern, std::string& why);
    bool compileSegment(std::string_view text, Segment& segment, std::string& why);
    bool matches(const Segment& segment, std::string_view name) const;
    // Adds `place` and, past each "**", the place after it.
    void close(const Pattern& pattern, Place place, std::vector<Place>& out) const;
    Folder intern(std::vector<Place>& places);

    std::vector<Pattern> patterns_;
    std::vector<std::vector<bool>> sets_;  // byte sets of [...], 256 each
    std::vector<uint32_t> anywhere_;       // patterns tried on every entry, highest first
    std::vector<std::vector<Place>> folders_;
    std::unordered_map<std::string, Folder> folderIds_;
};

// The patterns of this run: loaded before the unattended scan, and before each interactive scan
// and comparison.
extern Exclusions runExclusions;

// Loads runExclusions from the file QUILLMARK_EXCLUDE names, else from QMK.EXC beside the
// configuration file `configPath` (a DOS path; empty: none). A missing QMK.EXC is no patterns.
// False, with `error` naming the file and line, for a file that cannot be used: unreadable, no
// regular file, a link, too large, a bad pattern, or in a run as root one that others can change.
// `shown`, when given, gets the file's name as the lines say it ("" when there is none).
bool loadExclusions(const std::string& configPath, std::string& error, std::string* shown = nullptr);
// Where the interactive runs find their configuration, for loadExclusions before each scan and
// comparison; reloadExclusions posts an alert for a file that cannot be used (and uses none).
void setExclusionsConfig(const std::string& configPath);
void reloadExclusions();

// The dry run's witness: told of every entry the scan leaves out (a folder once, nothing below
// it) or a "!" takes back, with the host path of the entry. Null outside the dry run.
using ExclusionWitness = std::function<void(size_t pattern, std::string_view hostPath, bool folder, bool takenBack)>;
extern ExclusionWitness exclusionWitness;
