// The details file: its bytes for a small tree of modes, owners and a link; a reader that takes
// only the details file of its own tracker file, from its owner; and the file going wherever its
// tracker file goes.
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/evp.h>

#include <cstring>
#include "platform/dos/dos.h"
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
    // FNV-1a 64 of the bytes after the header, then of the first 32.
    static std::string checksumOf(const std::string& bytes) {
        uint64_t h = 14695981039346656037ull;
        for (const char c : bytes.substr(40) + bytes.substr(0, 32)) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        return le(h, 8);
    }
    static std::string withChecksum(std::string bytes) { return bytes.replace(32, 8, checksumOf(bytes)); }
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
    std::string expected = std::string("QMKDETLS") + le(2, 2) + le(0, 2) + le(2, 4) + le(3, 4) +
                           readHostFile(root / "T.QMN").substr(20, 8) + le(0, 4) + std::string(8, '\0');
    expected += entry(040750, u, g) + entry(040700, u, g);
    const std::string target = "sub/b/../../run";
    ASSERT_EQ(tracker.substr(filesAt + line, 3), "LN ");
    ASSERT_EQ(tracker.substr(filesAt + 2 * line, 4), "RUN ");
    expected += entry(0100640, u, g) + entry(0120777, u, g) + le(target.size(), 1) + target + entry(0104755, u, g);
    expected += std::string(1, '\0');  // no link: the first tracker file of its folder
    EXPECT_EQ(bytes, withChecksum(expected));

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
    const uint32_t u = ::getuid(), g = ::getgid();
    auto sha256 = [](const std::string& data) {
        unsigned char digest[32];
        unsigned length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
        return std::string("\x01", 1) + std::string(reinterpret_cast<const char*>(digest), 32);
    };
    const std::string target = "sub/b/../../run";
    std::string expected = std::string("QMKDETLS") + le(2, 2) + le(1, 2) + le(2, 4) + le(3, 4) +
                           readHostFile(root / "T.QMN").substr(20, 8) + le(0, 4) + std::string(8, '\0');
    expected += entry(040750, u, g) + entry(040700, u, g);
    expected += entry(0100640, u, g) + sha256(readHostFile(root / "sub/b")) + entry(0120777, u, g) +
                le(target.size(), 1) + target + entry(0104755, u, g) + sha256(readHostFile(root / "run")) + std::string(1, '\0');
    EXPECT_EQ(bytes, withChecksum(expected));
    ASSERT_EQ(details.load("D:\\T.QMK"), HostDetails::Load::loaded);
    EXPECT_TRUE(details.hashed());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(details.sha256(2)), 32), sha256(readHostFile(root / "run")).substr(1));
    EXPECT_EQ(details.sha256(1), nullptr);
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
        {"another version", 8, std::string("\x03", 1), HostDetails::Load::damaged},
        {"a link's name longer than 8.3", sound.size() - 1, std::string("\x0D", 1), HostDetails::Load::damaged},
        {"a link past the end", sound.size() - 1, std::string("\x01", 1), HostDetails::Load::damaged},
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
    EXPECT_EQ(loadOf(withChecksum(sound + "x")), HostDetails::Load::damaged) << "a byte after the link";
    // Version 1 ends after the entries and has no link.
    std::string first = sound.substr(0, sound.size() - 1);
    first[8] = 1;
    ASSERT_EQ(loadOf(withChecksum(first)), HostDetails::Load::loaded) << "version 1";
    EXPECT_EQ(details.link(), nullptr);
    EXPECT_EQ(loadOf(withChecksum(sound.substr(0, sound.size() - 1))), HostDetails::Load::damaged) << "version 2 without link";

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
    auto sha256 = [](const std::string& data) {
        unsigned char digest[32];
        unsigned length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
        return std::string(reinterpret_cast<const char*>(digest), 32);
    };
    const std::string linked = readHostFile(root / "U.QMD");
    const std::string tracker = readHostFile(root / "T.QMK");
    EXPECT_EQ(linked.substr(linked.size() - 38), std::string("\x05T.QMK", 6) + sha256(tracker));
    ASSERT_EQ(details.load("D:\\U.QMK"), HostDetails::Load::loaded);
    ASSERT_NE(details.link(), nullptr);
    const ChainLink link = *details.link();
    EXPECT_EQ(link.name, "T.QMK");
    EXPECT_EQ(checkChain("D:\\", link), ChainBreak::none);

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
