// The machine configuration from the environment: defaults, settings, bad settings, drive roots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/host/sha256.h"
#include "platform/machine.h"
#include "tests/support/temp_folder.h"

namespace {

// Sets the machine variables for one test and restores the environment after it.
class MachineConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : vars) {
            const char* old = std::getenv(v);
            // Copied into a string at once, because the pointer from getenv need not stay valid
            // when the environment changes. An empty optional means the variable was not set,
            // which differs from set but empty.
            saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(v);
        }
    }
    void TearDown() override {
        // The saved values were pushed in the order of vars, so one index serves both.
        for (size_t i = 0; i < std::size(vars); ++i) {
            if (saved[i]) setenv(vars[i], saved[i]->c_str(), 1);
            else unsetenv(vars[i]);
        }
    }
    // A variable that a test here sets has to be in this list, or its value would leak into the
    // tests after it. PATH is not in it, so the test that changes it puts it back itself.
    static constexpr const char* vars[] = {"QUILLMARK_DRIVES", "QUILLMARK_LPT1", "QUILLMARK_LPT2", "QUILLMARK_MEMORY",
                                           "QUILLMARK_REPORT", "QUILLMARK_HASH", "QUILLMARK_KEY"};
    std::vector<std::optional<std::string>> saved;
};

TEST_F(MachineConfigTest, DefaultsAreDriveCAtTheRootAndNoLimit) {
    // Copied before the change, since setenv may invalidate what getenv returned.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);  // no lp to be found
    platform::MachineConfig c;
    std::string error;
    const bool ok = platform::readMachineConfig(c, error);
    // PATH is put back before the first ASSERT, because a failing one leaves the test at once.
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(c.drives.size(), 1u);
    EXPECT_EQ(c.drives[0].letter, 'C');
    EXPECT_EQ(c.drives[0].hostRoot, "/");
    EXPECT_EQ(c.drives[0].kind, platform::DriveKind::fixed);
    EXPECT_EQ(c.lpt1, "");
    EXPECT_EQ(c.lpt2, "");
    // Zero stands for no limit; as a setting, "0" is refused.
    EXPECT_EQ(c.memoryLimitBytes, 0u);
    EXPECT_EQ(c.reportLayout, platform::ReportLayout::classic);
}

TEST_F(MachineConfigTest, FullSettingsAreRead) {
    // The untidy spelling is deliberate: a lower-case letter, a slash at the end of a root, blanks
    // around the kind and an empty entry after the last semicolon must all be accepted. C names no
    // kind and is taken as fixed.
    setenv("QUILLMARK_DRIVES", "C=/; d=/media/usb/,removable;N=/net/share , remote;", 1);
    setenv("QUILLMARK_LPT1", "|lp -d office", 1);
    setenv("QUILLMARK_LPT2", "/tmp/lpt2.out", 1);
    setenv("QUILLMARK_MEMORY", "640", 1);
    setenv("QUILLMARK_REPORT", "host", 1);
    platform::MachineConfig c;
    std::string error;
    ASSERT_TRUE(platform::readMachineConfig(c, error)) << error;
    ASSERT_EQ(c.drives.size(), 3u);
    EXPECT_EQ(c.drives[1].letter, 'D');
    EXPECT_EQ(c.drives[1].hostRoot, "/media/usb");
    EXPECT_EQ(c.drives[1].kind, platform::DriveKind::removable);
    EXPECT_EQ(c.drives[2].hostRoot, "/net/share");
    EXPECT_EQ(c.drives[2].kind, platform::DriveKind::remote);
    EXPECT_EQ(c.lpt1, "|lp -d office");
    EXPECT_EQ(c.lpt2, "/tmp/lpt2.out");
    // The setting is in KiB, the field in bytes: 640 becomes 655,360.
    EXPECT_EQ(c.memoryLimitBytes, 640u * 1024);
    EXPECT_EQ(c.reportLayout, platform::ReportLayout::host);
    EXPECT_EQ(platform::reportLayoutSetting(), platform::ReportLayout::host);
    // The same configuration is read into again, so the empty setting has to replace the "|lp -d
    // office" left from the first read.
    setenv("QUILLMARK_LPT1", "", 1);  // set but empty: no port
    ASSERT_TRUE(platform::readMachineConfig(c, error)) << error;
    EXPECT_EQ(c.lpt1, "");
}

TEST_F(MachineConfigTest, BadSettingsGiveOneClearLine) {
    // Each case is wrong in one point, and its third field is a piece of text the message must
    // hold. Drive letters are compared without regard to case, so c repeats C, while the words for
    // the report and the hash must match exactly. A folder below /sys is refused even for a
    // removable drive. The long number shows that a value too big to hold is an error.
    const struct {
        const char* var;
        const char* value;
        const char* mentions;
    } cases[] = {
        {"QUILLMARK_DRIVES", "C:/", "drive letter"},
        {"QUILLMARK_DRIVES", "CD=/", "drive letter"},
        {"QUILLMARK_DRIVES", "1=/", "drive letter"},
        {"QUILLMARK_DRIVES", "C=relative/dir", "absolute"},
        {"QUILLMARK_DRIVES", "C=", "absolute"},
        {"QUILLMARK_DRIVES", "C=/,floppy", "floppy"},
        {"QUILLMARK_DRIVES", "C=/;c=/tmp", "twice"},
        {"QUILLMARK_DRIVES", ";;", "no drive"},
        {"QUILLMARK_DRIVES", "C=/;E=/nonexistent/qm", "does not exist"},
        {"QUILLMARK_DRIVES", "C=/dev/null", "not a folder"},
        {"QUILLMARK_DRIVES", "C=/;D=/proc", "pseudo file system"},
        {"QUILLMARK_DRIVES", "C=/;D=/sys/kernel,removable", "pseudo file system"},
        {"QUILLMARK_DRIVES", "C=/,\x1b[2J\nfixed", "\"?[2J?fixed\""},  // no control bytes on the line
        {"QUILLMARK_LPT1", "printer.out", "absolute"},
        {"QUILLMARK_LPT2", "|  ", "command"},
        {"QUILLMARK_MEMORY", "64K", "KiB"},
        {"QUILLMARK_MEMORY", "-1", "KiB"},
        {"QUILLMARK_MEMORY", "0", "KiB"},
        {"QUILLMARK_MEMORY", "99999999999999999999999", "KiB"},
        {"QUILLMARK_REPORT", "Host", "classic or host"},
        {"QUILLMARK_REPORT", "paged", "classic or host"},
        {"QUILLMARK_HASH", "SHA256", "sha256 or none"},
        {"QUILLMARK_HASH", "md5", "sha256 or none"},
    };
    for (const auto& c : cases) {
        setenv(c.var, c.value, 1);
        platform::MachineConfig config;
        std::string error;
        // These are EXPECTs so that a failing case still reaches the unsetenv below; a variable
        // left set would spoil the cases after it.
        EXPECT_FALSE(platform::readMachineConfig(config, error)) << c.var << "=" << c.value;
        EXPECT_NE(error.find(c.var), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        // The message must stay on one line even when the setting itself holds a line feed, as the
        // one with control bytes does.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        unsetenv(c.var);
    }
}

// The key file is taken only when nobody but the running user could have read or replaced it.
TEST_F(MachineConfigTest, AKeyFileIsTakenOnlyPrivateAndOwn) {
    TempFolder folder{"key"};
    const std::string key = (folder.path() / "key").string();
    const auto make = [&](size_t size, mode_t mode) {
        // The old file goes first: one with mode 400 cannot be opened for writing by an ordinary
        // user, and one given to another owner would keep that owner.
        std::filesystem::remove(key);
        // The unnamed stream closes at the end of the statement, so all bytes are in the file
        // before its mode changes. The mode is set separately because the one given at creation
        // depends on the umask.
        std::ofstream(key, std::ios::binary) << std::string(size, 'k');
        ::chmod(key.c_str(), mode);
    };
    // The sizes stand on both sides of each limit: 32 and 4096 bytes are taken, 31 and 4097
    // refused. The link points to a file that would pass by itself, so only the link can be the
    // reason for the refusal.
    const struct {
        const char* what;
        std::string value;
        size_t size;
        mode_t mode;
        bool link, otherOwner;
        const char* mentions;  // empty: taken
    } cases[] = {
        {"private, 32 bytes", key, 32, 0400, false, false, ""},
        {"private, 4096 bytes", key, 4096, 0600, false, false, ""},
        {"a link to a sound one", key + ".ln", 32, 0400, true, false, "symbolic link"},
        {"another user's", key, 32, 0400, false, true, "not owned by the running user"},
        {"readable by its group", key, 32, 0640, false, false, "mode 400 or 600"},
        {"writable by others", key, 32, 0602, false, false, "mode 400 or 600"},
        {"too short", key, 31, 0400, false, false, "31 bytes"},
        {"too long", key, 4097, 0400, false, false, "4097 bytes"},
        {"missing", key + ".gone", 32, 0400, false, false, "does not exist"},
        {"a relative path", "key", 32, 0400, false, false, "absolute"},
        {"a folder", folder.path().string(), 32, 0400, false, false, "not a regular file"},
    };
    for (const auto& c : cases) {
        // Only root can give a file to another user, so for anyone else this case is left out.
        if (c.otherOwner && ::geteuid() != 0) continue;
        make(c.size, c.mode);
        // Removed in every round, since create_symlink throws when the name is already there.
        std::filesystem::remove(key + ".ln");
        if (c.link) std::filesystem::create_symlink(key, key + ".ln");
        if (c.otherOwner) {
            ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
        }
        setenv("QUILLMARK_KEY", c.value.c_str(), 1);
        platform::MachineConfig config;
        std::string error;
        const bool taken = platform::readMachineConfig(config, error);
        EXPECT_EQ(taken, *c.mentions == '\0') << c.what << ": " << error;
        // The key must be set exactly when the configuration was accepted, so a refused file
        // leaves none behind.
        EXPECT_EQ(platform::sealKeySet(), taken) << c.what;
        if (!taken) {
            EXPECT_NE(error.find("QUILLMARK_KEY"), std::string::npos) << error;
            EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
        }
        unsetenv("QUILLMARK_KEY");
        // Without the variable the configuration is valid again and no key is set, so a key taken
        // in this round does not live on into the next.
        ASSERT_TRUE(platform::readMachineConfig(config, error)) << error;
        EXPECT_FALSE(platform::sealKeySet());
    }
}

// Roots are kept canonical, so that the kernel's pseudo file systems below them are found by
// their mount points whatever way the drive is given.
TEST_F(MachineConfigTest, DriveRootsAreCanonical) {
    TempFolder folder{"machine"};
    // The temporary folder may itself be reached through a link, so the expected paths are built
    // from its canonical name.
    const std::string real = std::filesystem::canonical(folder.path()).string() + "/real";
    std::filesystem::create_directories(real + "/sub");
    std::filesystem::create_directory_symlink(real, folder.path() / "link");
    const std::string base = std::filesystem::canonical(folder.path()).string();
    // The first three spellings exist on disk, so links, dots and doubled slashes are resolved to
    // the real folder. The last does not exist, which is accepted for a removable drive, while a
    // missing fixed root is refused with "does not exist".
    const struct {
        std::string given, root;
    } cases[] = {
        {base + "/link", real},
        {base + "/link/./sub//", real + "/sub"},
        {base + "//real/sub/..", real},
        {base + "/gone/../gone/./x/,removable", base + "/gone/x"},  // not there: only tidied
    };
    for (const auto& c : cases) {
        setenv("QUILLMARK_DRIVES", ("D=" + c.given).c_str(), 1);
        platform::MachineConfig config;
        std::string error;
        ASSERT_TRUE(platform::readMachineConfig(config, error)) << c.given << ": " << error;
        // D is the only drive in the setting, so it is the first entry.
        EXPECT_EQ(config.drives[0].hostRoot, c.root) << c.given;
    }
}

}  // namespace
