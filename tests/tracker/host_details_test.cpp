// The details file: its bytes for a small tree of modes, owners and a link; a reader that takes
// only the details file of its own tracker file, from its owner; and the file going wherever its
// tracker file goes.
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/evp.h>

#include <openssl/hmac.h>

#include <cstring>
#include "platform/dos/dos.h"
#include "platform/host/detail/seal_key.h"
#include "platform/host/word_hash.h"
#include "qmk_data/command_options.h"
#include "tracker/host_details.h"
#include "tracker/name_file.h"
#include "tracker_fixture.h"

namespace {

class HostDetailsTest : public TrackerTest {
protected:
    // A root of mode 750, a set-user-ID file, a link, and a private folder with a file in it.
    void makeTree() {
        makeFile("run", 3);
        makeFile("sub/b", 5);
        ASSERT_EQ(::symlink("sub/b/../../run", (root / "ln").c_str()), 0);
        ::chmod(root.c_str(), 0750);
        ::chmod((root / "run").c_str(), 04755);
        ::chmod((root / "sub").c_str(), 0700);
        ::chmod((root / "sub/b").c_str(), 0640);
    }
    void scanAndSave() {
        Scan scan;
        ASSERT_FALSE(scanDrives(scan));
        finishTables();
        unattendedRun = true;  // no directory view
        std::strcpy(qmk.shell.workPath, "D:\\T.QMK");
        ASSERT_TRUE(saveScan());
        releaseTables();
    }
    HostDetails::Load loadOf(const std::string& bytes) {
        writeBytes("T.QMD", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        restartMachine();
        return details.load("D:\\T.QMK");
    }
    static std::string le(uint64_t n, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
        return out;
    }
    static std::string entry(uint32_t mode, uint32_t uid, uint32_t gid) { return le(mode, 2) + le(uid, 4) + le(gid, 4); }
    // The hash of the bytes after the header, then of the first 32: the word hash (that the name
    // file's tests pin), FNV-1a 64 before version 3.
    static std::string checksumOf(const std::string& bytes) {
        const std::string covered = bytes.substr(40) + bytes.substr(0, 32);
        if (bytes[8] >= 3) {
            platform::WordHash h;
            h.add(covered.data(), covered.size());
            return le(h.value(), 8);
        }
        uint64_t h = 14695981039346656037ull;
        for (const char c : covered) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        return le(h, 8);
    }
    static std::string withChecksum(std::string bytes) { return bytes.replace(32, 8, checksumOf(bytes)); }
    static std::string sha256(const std::string& data) {
        unsigned char digest[32];
        unsigned length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
        return std::string(reinterpret_cast<const char*>(digest), 32);
    }
    // A details file sealed with `key`: its seal byte, the SHA-256 of its tracker file and the
    // HMAC-SHA-256 of the bytes after the header, then of the header's first 32, appended, and its
    // checksum put in.
    static std::string sealed(std::string bytes, const std::string& key, const std::string& tracker) {
        bytes += '\x01' + sha256(tracker);
        const std::string covered = bytes.substr(40) + bytes.substr(0, 32);
        unsigned char mac[32];
        unsigned length = 0;
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(covered.data()),
             covered.size(), mac, &length);
        return withChecksum(bytes + std::string(reinterpret_cast<const char*>(mac), 32));
    }
    // The details file of makeTree's tree without its link and seal bytes (checksum not put in).
    std::string treeBytes(bool hashed) {
        const uint32_t u = ::getuid(), g = ::getgid();
        const std::string target = "sub/b/../../run";
        const auto hash = [&](const char* file) { return hashed ? "\x01" + sha256(readHostFile(root / file)) : std::string(); };
        return std::string("QMKDETLS") + le(3, 2) + le(hashed ? 1 : 0, 2) + le(2, 4) + le(3, 4) +
               readHostFile(root / "T.QMN").substr(20, 8) + le(0, 4) + std::string(8, '\0') + entry(040750, u, g) +
               entry(040700, u, g) + entry(0100640, u, g) + hash("sub/b") + entry(0120777, u, g) + le(target.size(), 1) +
               target + entry(0104755, u, g) + hash("run");
    }
    static void useKey(const std::string& key) { platform::detail::keepSealKey(std::vector<uint8_t>(key.begin(), key.end())); }
    void TearDown() override {
        useKey("");
        TrackerTest::TearDown();
    }
    HostDetails details;
};

TEST_F(HostDetailsTest, BytesOfATree) {
    makeTree();
    scanAndSave();
    const std::string bytes = readHostFile(root / "T.QMD");
    const std::string tracker = readHostFile(root / "T.QMK");
    const uint32_t u = ::getuid(), g = ::getgid();
    // The tracker file: the root and SUB; the files in stored order (by their records' bytes:
    // name first) B, LN, RUN.
    const size_t filesAt = tracker.find("\xFF\xFF") + 2, line = (tracker.size() - filesAt) / 3;
    EXPECT_EQ(tracker.substr(filesAt, 2), "B ");
    const std::string target = "sub/b/../../run";
    ASSERT_EQ(tracker.substr(filesAt + line, 3), "LN ");
    ASSERT_EQ(tracker.substr(filesAt + 2 * line, 4), "RUN ");
    // No link (the first tracker file of its folder), no seal.
    EXPECT_EQ(bytes, withChecksum(treeBytes(false) + std::string(2, '\0')));

    ASSERT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::loaded);
    EXPECT_EQ(details.folder(2), (HostDetail{040700, u, g}));
    EXPECT_EQ(details.file(2), (HostDetail{0104755, u, g}));
    EXPECT_EQ(details.target(1), target);
    EXPECT_EQ(details.target(2), "");
    struct stat st;
    ASSERT_EQ(::stat((root / "T.QMD").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With content hashes the flag is set and each regular file's entry carries 1 and the SHA-256 of
// its bytes; links and folders carry none.
TEST_F(HostDetailsTest, BytesWithContentHashes) {
    makeTree();
    commandOptions.hashOption = 1;
    scanAndSave();
    commandOptions.hashOption = 0;
    const std::string bytes = readHostFile(root / "T.QMD");
    EXPECT_EQ(bytes, withChecksum(treeBytes(true) + std::string(2, '\0')));
    ASSERT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::loaded);
    EXPECT_TRUE(details.hashed());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(details.sha256(2)), 32), sha256(readHostFile(root / "run")));
    EXPECT_EQ(details.sha256(1), nullptr);
}

// A file of more owner and group pairs than a scan writes (65,536) is read all the same, each
// entry with its own pair.
TEST_F(HostDetailsTest, MoreOwnersThanAScanKeeps) {
    constexpr uint32_t f = 70'000;
    std::string bytes = std::string("QMKDETLS") + le(3, 2) + le(0, 2) + le(1, 4) + le(f, 4) + le(7, 8) + le(0, 4) +
                        std::string(8, '\0') + entry(040755, 1, 2);
    for (uint32_t i = 0; i < f; ++i) bytes += entry(0100644, i % 69'000, i % 69'000 * 3);
    bytes = withChecksum(bytes + std::string(2, '\0'));
    ASSERT_EQ(details.take(std::vector<uint8_t>(bytes.begin(), bytes.end()), 1, f, 7), HostDetails::Load::loaded);
    EXPECT_EQ(details.folder(1), (HostDetail{040755, 1, 2}));
    for (const uint32_t i : {0u, 1u, 65'535u, 65'536u, 68'999u, 69'000u, f - 1})
        EXPECT_EQ(details.file(i), (HostDetail{0100644, i % 69'000, i % 69'000 * 3})) << i;
}

// A file that cannot be read in full gets no hash: it is named on stderr, counted, and its
// entry carries 0.
TEST_F(HostDetailsTest, AFileNotReadInFullHasNoHash) {
    makeTree();
    commandOptions.hashOption = 1;
    platform::faults::setContentUnreadable("run", true);
    unattendedRun = true;
    ::testing::internal::CaptureStderr();
    scanAndSave();
    const std::string said = ::testing::internal::GetCapturedStderr();
    commandOptions.hashOption = 0;
    EXPECT_NE(said.find("/run could not be read in full; it has no content hash."), std::string::npos) << said;
    EXPECT_EQ(said.find("/sub/b could not"), std::string::npos) << said;
    EXPECT_NE(alertText().find("1 file could not be read in full"), std::string::npos) << alertText();
    const std::string bytes = readHostFile(root / "T.QMD");
    ASSERT_GT(bytes.size(), 2u + 33);
    EXPECT_EQ(bytes.substr(bytes.size() - 2 - 11, 11), entry(0104755, ::getuid(), ::getgid()) + '\0') << "run's entry, then 0";
    ASSERT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::loaded);
    EXPECT_EQ(details.sha256(2), nullptr);
    EXPECT_NE(details.sha256(0), nullptr);
}

// A tracker file before the one saved that cannot be read leaves the details file without a
// link, and the alert line says so (the daily scan's stderr line: tests/e2e/chain.sh).
TEST_F(HostDetailsTest, ALinkThatCannotBeMadeIsSaid) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 0";
    makeTree();
    scanAndSave();
    ::chmod((root / "T.QMK").c_str(), 0);
    unattendedRun = false;
    std::strcpy(qmk.shell.workPath, "D:\\U.QMK");
    Scan scan;
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    ASSERT_TRUE(saveScan());
    releaseTables();
    EXPECT_NE(alertText().find("Warning: the tracker file D:\\T.QMK could not be read"), std::string::npos) << alertText();
    ASSERT_EQ(details.load("D:\\U.QMK"), HostDetails::Load::loaded);
    EXPECT_EQ(details.link(), nullptr);
}

TEST_F(HostDetailsTest, AFileThatIsNotItsOwnIsNeverTaken) {
    makeTree();
    scanAndSave();
    const std::string sound = readHostFile(root / "T.QMD");
    ASSERT_EQ(loadOf(sound), HostDetails::Load::loaded);
    for (size_t n = 0; n < sound.size(); ++n)
        ASSERT_EQ(loadOf(sound.substr(0, n)), HostDetails::Load::damaged) << "cut at " << n;
    for (size_t at = 0; at < sound.size(); ++at) {
        std::string bytes = sound;
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
        ASSERT_EQ(loadOf(bytes), HostDetails::Load::damaged) << "byte " << at;
    }
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
        HostDetails::Load load;
    };
    const size_t link = 40 + 10 * 3;  // the second file's entry
    const Case cases[] = {
        {"another version", 8, std::string("\x04", 1), HostDetails::Load::damaged},
        {"a link's name longer than 8.3", sound.size() - 2, std::string("\x0D", 1), HostDetails::Load::damaged},
        {"a link past the end", sound.size() - 2, std::string("\x01", 1), HostDetails::Load::damaged},
        {"a seal past the end", sound.size() - 1, std::string("\x01", 1), HostDetails::Load::damaged},
        {"no seal byte", sound.size() - 1, std::string("\x02", 1), HostDetails::Load::damaged},
        {"another directory count", 12, std::string("\x03", 1), HostDetails::Load::foreign},
        {"another binding", 20, "x", HostDetails::Load::foreign},
        {"a link's target longer than the file", link + 10, std::string("\x7F", 1), HostDetails::Load::damaged},
        {"a target past what a path holds", link + 10, std::string("\x80\x20", 2), HostDetails::Load::damaged},
        {"a file that is no link", link, std::string("\xFF\x81", 2), HostDetails::Load::damaged},
    };
    for (const Case& c : cases) {
        std::string bytes = sound;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_EQ(loadOf(withChecksum(bytes)), c.load) << c.what;
    }
    EXPECT_EQ(loadOf(withChecksum(sound + "x")), HostDetails::Load::damaged) << "a byte after the seal";
    // Version 1 ends after the entries, version 2 after the link.
    for (const uint8_t version : {1, 2}) {
        std::string older = sound.substr(0, sound.size() - 3 + version);
        older[8] = static_cast<char>(version);
        ASSERT_EQ(loadOf(withChecksum(older)), HostDetails::Load::loaded) << "version " << int{version};
        EXPECT_EQ(details.link(), nullptr);
        EXPECT_EQ(details.seal(), HostDetails::Seal::none);
    }
    EXPECT_EQ(loadOf(withChecksum(sound.substr(0, sound.size() - 1))), HostDetails::Load::damaged) << "version 3 without seal";

    // Another tracker file's: a scan of the same counts with another mode.
    fs::copy_file(root / "T.QMD", root / "OLD.QMD");
    fs::copy_file(root / "T.QMK", root / "OLD.QMK");
    ::chmod((root / "run").c_str(), 0755);
    restartMachine();
    scanAndSave();
    fs::copy_file(root / "OLD.QMD", root / "T.QMD", fs::copy_options::overwrite_existing);
    restartMachine();
    EXPECT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::foreign);
    EXPECT_FALSE(details.loaded());

    // A link to a sound one is never read.
    fs::remove(root / "T.QMD");
    EXPECT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::none);
    restartMachine();
    scanAndSave();
    fs::rename(root / "T.QMD", root / "SOUND.QMD");
    fs::create_symlink(root / "SOUND.QMD", root / "T.QMD");
    restartMachine();
    EXPECT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::damaged) << "a link";
}

// Each details file names the tracker file saved before it and keeps its SHA-256; a link is
// broken by that file edited, swapped for another under its name, deleted, or left there by
// another user in a shared folder.
TEST_F(HostDetailsTest, TheChainOfTrackerFiles) {
    makeTree();
    scanAndSave();
    std::strcpy(qmk.shell.workPath, "D:\\U.QMK");
    Scan scan;
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    ASSERT_TRUE(saveScan());
    releaseTables();
    const std::string linked = readHostFile(root / "U.QMD");
    const std::string tracker = readHostFile(root / "T.QMK");
    EXPECT_EQ(linked.substr(linked.size() - 39), std::string("\x05T.QMK", 6) + sha256(tracker) + '\0');
    ASSERT_EQ(details.load("D:\\U.QMK"), HostDetails::Load::loaded);
    ASSERT_NE(details.link(), nullptr);
    const ChainLink link = *details.link();
    EXPECT_EQ(link.name, "T.QMK");
    EXPECT_EQ(checkChain("D:\\", link), ChainBreak::none);
    // A file hashed already in the run (as U was saved) is checked by that hash, not read again.
    fs::resize_file(root / "T.QMK", tracker.size() - 1);
    restartMachine();
    EXPECT_TRUE(checkChains("D:\\", "U.QMK", "T.QMK", true).baselineBroken);
    EXPECT_TRUE(checkChains("D:\\", "U.QMK", "T.QMK", true, nullptr, nullptr, &link).breaks.empty());
    ChainLink other = link;
    other.sha256[0] ^= 1;
    EXPECT_TRUE(checkChains("D:\\", "U.QMK", "T.QMK", true, nullptr, nullptr, &other).baselineBroken);

    struct Case {
        const char* what;
        void (*tamper)(const fs::path& root);
        ChainBreak broken;
        bool needsRoot;
    };
    const Case cases[] = {
        {"edited", [](const fs::path& r) { fs::resize_file(r / "T.QMK", fs::file_size(r / "T.QMK") - 1); }, ChainBreak::edited, false},
        {"swapped", [](const fs::path& r) { fs::copy_file(r / "U.QMK", r / "T.QMK", fs::copy_options::overwrite_existing); },
         ChainBreak::edited, false},
        {"deleted", [](const fs::path& r) { fs::remove(r / "T.QMK"); }, ChainBreak::gone, false},
        {"another user's under its name",
         [](const fs::path& r) {
             ::chmod(r.c_str(), 01777);
             EXPECT_EQ(::chown((r / "T.QMK").c_str(), 65534, 65534), 0);
         },
         ChainBreak::gone, true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue;
        writeBytes("T.QMK", std::vector<uint8_t>(tracker.begin(), tracker.end()));
        ::chmod(root.c_str(), 0750);
        c.tamper(root);
        restartMachine();
        EXPECT_EQ(checkChain("D:\\", link), c.broken) << c.what;
    }
}

// With a key each details file is sealed; the chain then takes only files whose seals hold:
// one stripped of its seal (rewritten as an older version), edited, removed or sealed with
// another key is a break, and one that vouches for the baseline breaks the baseline.
TEST_F(HostDetailsTest, ASealedChain) {
    std::string key;
    for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
    useKey(key);
    makeTree();
    scanAndSave();
    EXPECT_EQ(readHostFile(root / "T.QMD"), sealed(treeBytes(false) + std::string(1, '\0'), key, readHostFile(root / "T.QMK")));
    std::strcpy(qmk.shell.workPath, "D:\\U.QMK");
    Scan scan;
    ASSERT_FALSE(scanDrives(scan));
    finishTables();
    ASSERT_TRUE(saveScan());
    releaseTables();
    setTime("T.QMK", 736500000);
    const std::string t = readHostFile(root / "T.QMD"), u = readHostFile(root / "U.QMD"), tracker = readHostFile(root / "T.QMK");
    ASSERT_EQ(details.load("D:\\U.QMK"), HostDetails::Load::loaded);
    EXPECT_EQ(details.seal(), HostDetails::Seal::verified);
    const ChainCheck sound = checkChains("D:\\", "U.QMK", "T.QMK", true);
    EXPECT_TRUE(sound.breaks.empty() && !sound.baselineBroken && !sound.unchecked);

    // An older version with a sound checksum: the file cut before its seal (and its link).
    const auto older = [](std::string bytes, uint8_t version) {
        bytes.resize(bytes.size() - 65 - (version == 1 ? 1 : 0));
        bytes[8] = static_cast<char>(version);
        return withChecksum(bytes);
    };
    std::string edited = u;
    edited[40] ^= 1;  // a folder's mode bit
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;  // empty: removed
        const char* said;
    };
    const Case cases[] = {
        {"U stripped of its seal, as version 2", "U.QMD", older(u, 2), "U.QMD is not sealed"},
        {"the baseline stripped of its seal, as version 1", "T.QMD", older(t, 1), "T.QMD is not sealed"},
        {"U edited", "U.QMD", withChecksum(edited), "the seal of the details file D:\\U.QMD does not hold"},
        {"U unsealed", "U.QMD", withChecksum(u.substr(0, u.size() - 65) + '\0'), "U.QMD is not sealed"},
        {"U removed", "U.QMD", "", "U.QMD is missing or damaged"},
        {"the baseline's tracker file edited", "T.QMK", tracker + "x", "T.QMK is not the one U.QMK was saved after"},
        // A seal that holds over the hash of another tracker file (one whose binding matches).
        {"the baseline's sealed hash another's", "T.QMD", sealed(treeBytes(false) + std::string(1, '\0'), key, tracker + "x"),
         "T.QMK is not the one its sealed details file was saved with"},
    };
    for (const Case& c : cases) {
        fs::remove(root / c.file);
        if (!c.bytes.empty()) writeBytes(c.file, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        setTime("T.QMK", 736500000);
        restartMachine();
        const ChainCheck chain = checkChains("D:\\", "U.QMK", "T.QMK", true);
        std::string said;
        for (const std::string& line : chain.breaks) said += line + "\n";
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
        EXPECT_TRUE(chain.baselineBroken) << c.what;
        writeBytes("T.QMD", std::vector<uint8_t>(t.begin(), t.end()));
        writeBytes("U.QMD", std::vector<uint8_t>(u.begin(), u.end()));
        writeBytes("T.QMK", std::vector<uint8_t>(tracker.begin(), tracker.end()));
    }

    key[0] ^= 1;
    useKey(key);
    const ChainCheck otherKey = checkChains("D:\\", "U.QMK", "T.QMK", true);
    EXPECT_EQ(otherKey.breaks.size(), 2u);
    EXPECT_TRUE(otherKey.baselineBroken);
    // Without a key the seals are not checked, and that is told.
    useKey("");
    const ChainCheck noKey = checkChains("D:\\", "U.QMK", "T.QMK", true);
    EXPECT_TRUE(noKey.breaks.empty() && !noKey.baselineBroken && noKey.unchecked);
}

// In a folder that others may write, another user's details file is none of this user's, sound
// as it may be.
TEST_F(HostDetailsTest, AnotherUsersFileInASharedFolderIsNotTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    makeTree();
    ::chmod(root.c_str(), 01777);
    restartMachine();
    scanAndSave();
    ASSERT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::loaded);
    ASSERT_EQ(::chown((root / "T.QMD").c_str(), 65534, 65534), 0);
    restartMachine();
    EXPECT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::foreign);
}

TEST_F(HostDetailsTest, ItGoesWhereItsTrackerFileGoes) {
    makeTree();
    scanAndSave();
    ASSERT_TRUE(fs::exists(root / "T.QMD"));
    fs::copy_file(root / "T.QMD", root / "GONE.QMD");
    fs::copy_file(root / "T.QMN", root / "GONE.QMN");
    removeOrphanCompanions("D:\\");
    EXPECT_FALSE(fs::exists(root / "GONE.QMD"));
    EXPECT_FALSE(fs::exists(root / "GONE.QMN"));
    EXPECT_TRUE(fs::exists(root / "T.QMD"));
    fs::copy_file(root / "T.QMK", root / "U.QMK");
    fs::copy_file(root / "T.QMD", root / "U.QMD");
    EXPECT_TRUE(removeTrackerFile("D:\\T.QMK"));
    EXPECT_FALSE(fs::exists(root / "T.QMD"));
    EXPECT_FALSE(fs::exists(root / "T.QMN"));
    EXPECT_EQ(removeTrackerFiles("D:\\", {"U.QMK"}), 0u);
    EXPECT_FALSE(fs::exists(root / "U.QMD"));

    // Three made safe together: a refusal at the last rename leaves no new companion.
    writeBytes("H.QMK", {1});
    restartMachine();
    uint16_t handles[3];
    ASSERT_EQ(dos::createReplacement("D:\\H.QMN", handles[0]), dos::errNone);
    ASSERT_EQ(dos::createReplacement("D:\\H.QMD", handles[1]), dos::errNone);
    ASSERT_EQ(dos::createReplacement("D:\\H.QMK", handles[2]), dos::errNone);
    fs::permissions(root / "H.QMK", fs::perms::owner_read);
    EXPECT_NE(dos::commitReplacements(handles, 3), dos::errNone);
    EXPECT_FALSE(fs::exists(root / "H.QMN"));
    EXPECT_FALSE(fs::exists(root / "H.QMD"));
    EXPECT_TRUE(fs::exists(root / "H.QMK"));
}

}  // namespace
