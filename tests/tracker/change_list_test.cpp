// The change list's strings: JSON for any bytes, UTF-8 kept, every other byte kept in base64;
// what changed in a modified file; moved files told as moves, and only where no other file
// could be the one moved.
#include <algorithm>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <cstring>
#include <fstream>
#include <functional>
#include "qmk/unattended.h"
#include "tracker/change_list.h"
#include "tracker_fixture.h"
#include "unattended_run.h"

namespace {

TEST(ChangeListText, AnyBytesMakeAJsonStringThatLosesNothing) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"/home/me/a.txt", R"(,"path":"/home/me/a.txt")"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", ",\"path\":\"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80\""},
        {"q\"b\\s/", R"(,"path":"q\"b\\s/")"},
        {std::string("\x01\n\x1f\x7f", 4), ",\"path\":\"\\u0001\\u000a\\u001f\x7f\""},
        // Not UTF-8: a stray byte, a cut sequence, an overlong "/", a surrogate, past U+10FFFF.
        {"a\xff", ",\"path\":\"a\xef\xbf\xbd\",\"path_bytes\":\"Yf8=\""},
        {"\xc3", ",\"path\":\"\xef\xbf\xbd\",\"path_bytes\":\"ww==\""},
        {"\xc0\xaf", ",\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"path_bytes\":\"wK8=\""},
        {"\xed\xa0\x80", ",\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"path_bytes\":\"7aCA\""},
        {"\xf4\x90\x80\x80", ",\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"path_bytes\":\"9JCAgA==\""},
    };
    for (const auto& c : cases) {
        std::string out;
        putJsonText(out, "path", c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}

// Yesterday's scan and today's, through "/SCAN /CHANGES:E:\RPT\C.JSN", and the list's lines
// with the scanned root shown as <D>.
class ChangeListRunTest : public FoldersOnETest {
protected:
    void SetUp() override {
        FoldersOnETest::SetUp();
        commandOptions.scanOption = 1;
        commandOptions.quietOption = 1;
        commandOptions.changesOption = 1;
        std::strcpy(commandOptions.changesFile, "E:\\RPT\\C.JSN");
    }
    // ,"uid":...,"user":"...","gid":...,"group":"..." of the running user.
    static std::string owner() {
        const passwd* user = getpwuid(getuid());
        const group* group = getgrgid(getgid());
        return ",\"uid\":" + std::to_string(getuid()) + ",\"user\":\"" + (user ? user->pw_name : "") + "\",\"gid\":" +
               std::to_string(getgid()) + ",\"group\":\"" + (group ? group->gr_name : "") + "\"";
    }
    void scanYesterday() {
        commandOptions.changesOption = 0;
        ASSERT_EQ(runCaptured().err, "");
        commandOptions.changesOption = 1;
        fs::rename(eRoot / "TRK/PC1/D930504.QMK", eRoot / "TRK/PC1/D930503.QMK");
        fs::rename(eRoot / "TRK/PC1/D930504.QMN", eRoot / "TRK/PC1/D930503.QMN");
        fs::rename(eRoot / "TRK/PC1/D930504.QMD", eRoot / "TRK/PC1/D930503.QMD");
    }
    // Today's run: its summary line, and the change list's lines of the kind given.
    std::string runToday() {
        restartMachine();
        const RunOutput o = runCaptured();
        EXPECT_EQ(o.err, "");
        return o.out;
    }
    // The change list's file lines of a kind (with `folders`, its folder lines).
    std::vector<std::string> lines(const std::string& kind, bool folders = false) const {
        std::string text = eText("RPT/C.JSN");
        for (size_t at; (at = text.find(root.string())) != std::string::npos;) text.replace(at, root.string().size(), "<D>");
        std::vector<std::string> found;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            if (const std::string line = text.substr(start, end - start);
                line.find("\"change\":\"" + kind + "\"") != std::string::npos && (line.find("\"type\":\"folder\"") != std::string::npos) == folders)
                found.push_back(line);
        return found;
    }
    static constexpr time_t later = 736515000;  // an hour after the files' time
};

TEST_F(ChangeListRunTest, AModifiedLineSaysWhatChanged) {
    makeFile("TOUCHED.TXT", 5);
    makeFile("GROWN.TXT", 5);
    makeFile("LOCKED.TXT", 5);
    makeFile("EDITED.TXT", 5);
    chmod((root / "LOCKED.TXT").c_str(), 0644);
    scanYesterday();
    setTime("TOUCHED.TXT", later);
    makeFile("GROWN.TXT", 7);
    chmod((root / "LOCKED.TXT").c_str(), 0444);
    makeFile("EDITED.TXT", 9, later);
    EXPECT_EQ(runToday(), " QMK: 4 modified (1 only touched), 0 new, 0 missing in D930504.QMK since D930503.QMK "
                          "(changes in E:\\RPT\\C.JSN)\n");
    const std::string was = R"("was":{"size":5,"time":"1993-05-04T10:30:00","attributes":"A"})";
    EXPECT_EQ(lines("modified"), (std::vector<std::string>{
        R"({"change":"modified","path":"<D>/EDITED.TXT","dos":"D:\\EDITED.TXT",)" + was +
            R"(,"now":{"size":9,"time":"1993-05-04T11:30:00","attributes":"A"},"what":["size","time"]})",
        R"({"change":"modified","path":"<D>/GROWN.TXT","dos":"D:\\GROWN.TXT",)" + was +
            R"(,"now":{"size":7,"time":"1993-05-04T10:30:00","attributes":"A"},"what":["size"]})",
        // Its mode changed with it: both files have their details, which go with the line.
        R"({"change":"modified","path":"<D>/LOCKED.TXT","dos":"D:\\LOCKED.TXT",)" + was.substr(0, was.size() - 1) +
            R"(,"mode":"0644")" + owner() + R"(},"now":{"size":5,"time":"1993-05-04T10:30:00","attributes":"AR","mode":"0444")" +
            owner() + R"(},"what":["attributes","mode"]})",
        R"({"change":"modified","path":"<D>/TOUCHED.TXT","dos":"D:\\TOUCHED.TXT",)" + was +
            R"(,"now":{"size":5,"time":"1993-05-04T11:30:00","attributes":"A"},"what":["time"]})",
    }));
}

// Tampering that keeps size and time: with the details files of both scans, each is a modified
// line that says what changed and carries the values; what changes nothing lists nothing.
TEST_F(ChangeListRunTest, ChangesOfModeOwnerAndLinkTargetAreModified) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> tamper;
        std::string kind;   // the "what" list; empty: no line
        std::string was, now;  // a member of "was" and of "now"
    };
    const Case cases[] = {
        {"chmod 4755", [](const fs::path& f) { ::chmod(f.c_str(), 04755); }, R"(["mode"])", R"("mode":"0644")", R"("mode":"4755")"},
        {"chown nobody", [](const fs::path& f) { ASSERT_EQ(::lchown(f.c_str(), 65534, static_cast<gid_t>(-1)), 0); },
         R"(["owner"])", R"("uid":0,)", R"("uid":65534,)"},
        {"chgrp", [](const fs::path& f) { ASSERT_EQ(::lchown(f.c_str(), static_cast<uid_t>(-1), 65534), 0); },
         R"(["owner"])", R"("gid":0,)", R"("gid":65534,)"},
        {"a link pointed elsewhere",
         [](const fs::path& f) {
             fs::remove(f.parent_path() / "LINK");
             fs::create_symlink("ELSE.TXT", f.parent_path() / "LINK");
         },
         R"(["target"])", R"("target":"FILE.TXT")", R"("target":"ELSE.TXT")"},
        {"nothing", [](const fs::path&) {}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "T");
        fs::remove_all(eRoot / "TRK/PC1");
        fs::create_directories(eRoot / "TRK/PC1");
        makeFile("T/FILE.TXT", 5);
        ::chmod((root / "T/FILE.TXT").c_str(), 0644);
        ::lchown((root / "T/FILE.TXT").c_str(), 0, 0);
        fs::create_symlink("FILE.TXT", root / "T/LINK");
        ::lchown((root / "T/LINK").c_str(), 0, 0);
        // The link keeps its size and time: a target of the same length, the time put back.
        const timespec times[2] = {{0, UTIME_OMIT}, {736511400, 0}};
        ::utimensat(AT_FDCWD, (root / "T/LINK").c_str(), times, AT_SYMLINK_NOFOLLOW);
        restartMachine();
        scanYesterday();
        c.tamper(root / "T/FILE.TXT");
        ::utimensat(AT_FDCWD, (root / "T/LINK").c_str(), times, AT_SYMLINK_NOFOLLOW);
        runToday();
        const std::vector<std::string> modified = lines("modified");
        if (c.kind.empty()) {
            EXPECT_TRUE(modified.empty()) << modified.front();
            continue;
        }
        ASSERT_EQ(modified.size(), 1u);
        const std::string& line = modified[0];
        EXPECT_NE(line.find(R"("what":)" + c.kind + "}"), std::string::npos) << line;
        const size_t now = line.find(R"("now":)");
        EXPECT_NE(line.substr(0, now).find(c.was), std::string::npos) << line;
        EXPECT_NE(line.substr(now).find(c.now), std::string::npos) << line;
    }
}

// With content hashes (/HASH on both scans): a same-size rewrite with its time put back is a
// content change, with both hashes; a file only touched is said to be; one that cannot be read
// has no hash and is named.
TEST_F(ChangeListRunTest, ContentHashesTellRewritesFromTouches) {
    commandOptions.hashOption = 1;
    makeFile("REWRITE.TXT", 5);
    makeFile("TOUCHED.TXT", 5);
    makeFile("SAME.TXT", 5);
    scanYesterday();
    std::ofstream(root / "REWRITE.TXT", std::ios::binary) << "XXXXX";
    setTime("REWRITE.TXT", 736511400);
    setTime("TOUCHED.TXT", later);
    runToday();
    const std::vector<std::string> modified = lines("modified");
    ASSERT_EQ(modified.size(), 2u);
    EXPECT_NE(modified[0].find(R"("what":["content"]})"), std::string::npos) << modified[0];
    // SHA-256 of the five bytes each side held: "x" and four NULs, then "XXXXX".
    const size_t now = modified[0].find(R"("now":)");
    EXPECT_NE(modified[0].find(R"("sha256":"17c996ae257a995448d8c9c9d138138d6a986fc389087bb1520b65bbdc4aad97")"), std::string::npos);
    EXPECT_GT(modified[0].find(R"("sha256":"42beadde059683fa9e8d24cf9251baeb40e485e7b657556faffe27344bf07a79")"), now)
        << modified[0];
    EXPECT_NE(modified[1].find(R"("what":["time","touched"]})"), std::string::npos) << modified[1];
    commandOptions.hashOption = 0;
}

// A folder that comes or goes, empty or not, is a line of its own, by host path; one that stays
// is none, nor one that a pattern leaves out.
TEST_F(ChangeListRunTest, FoldersNewAndMissingHaveLinesOfTheirOwn) {
    fs::create_directories(root / "STAYS");
    fs::create_directories(root / "GOES/EMPTY");
    makeFile("GOES/KEPT.TXT", 5);
    scanYesterday();
    fs::remove_all(root / "GOES");
    fs::create_directories(root / "Comes Anew");
    runToday();
    EXPECT_EQ(lines("new", true), (std::vector<std::string>{R"({"change":"new","type":"folder","path":"<D>/Comes Anew"})"}));
    EXPECT_EQ(lines("missing", true), (std::vector<std::string>{R"({"change":"missing","type":"folder","path":"<D>/GOES"})",
                                                                 R"({"change":"missing","type":"folder","path":"<D>/GOES/EMPTY"})"}));
    EXPECT_EQ(lines("missing").size(), 1u);  // GOES/KEPT.TXT
}

// A file moved to another folder and a folder moved whole are moves; files that share their
// size and time with another candidate, and empty files, are not.
TEST_F(ChangeListRunTest, MovesArePairedOnlyWhereNoOtherFileCouldBeTheOne) {
    makeFile("A/REPORT.DOC", 321);
    makeFile("OLD/ONE.DAT", 10);
    makeFile("OLD/TWO.DAT", 20);
    makeFile("OLD/THREE.DAT", 30);
    makeFile("TWINS/X.BIN", 50);
    makeFile("TWINS/Y.BIN", 50);
    makeFile("EMPTY.LOG", 0);
    scanYesterday();
    fs::create_directories(root / "B");
    fs::rename(root / "A/REPORT.DOC", root / "B/REPORT.DOC");
    fs::rename(root / "OLD", root / "NEW");
    fs::rename(root / "TWINS/X.BIN", root / "TWINS/P.BIN");
    fs::rename(root / "TWINS/Y.BIN", root / "TWINS/Q.BIN");
    fs::rename(root / "EMPTY.LOG", root / "EMPTY2.LOG");
    EXPECT_EQ(runToday(), " QMK: 0 modified, 7 new, 7 missing (4 moved; 1 folder moved, 3 files) in D930504.QMK "
                          "since D930503.QMK (changes in E:\\RPT\\C.JSN)\n");
    const std::string t = R"("time":"1993-05-04T10:30:00","attributes":"A"})";
    EXPECT_EQ(lines("new"), (std::vector<std::string>{
        R"({"change":"new","path":"<D>/EMPTY2.LOG","dos":"D:\\EMPTY2.LOG","now":{"size":0,)" + t + "}",
        R"({"change":"new","path":"<D>/NEW/ONE.DAT","dos":"D:\\NEW\\ONE.DAT","now":{"size":10,)" + t +
            R"(,"moved_from":"<D>/OLD/ONE.DAT"})",
        R"({"change":"new","path":"<D>/TWINS/P.BIN","dos":"D:\\TWINS\\P.BIN","now":{"size":50,)" + t + "}",
        R"({"change":"new","path":"<D>/TWINS/Q.BIN","dos":"D:\\TWINS\\Q.BIN","now":{"size":50,)" + t + "}",
        R"({"change":"new","path":"<D>/B/REPORT.DOC","dos":"D:\\B\\REPORT.DOC","now":{"size":321,)" + t +
            R"(,"moved_from":"<D>/A/REPORT.DOC"})",
        R"({"change":"new","path":"<D>/NEW/THREE.DAT","dos":"D:\\NEW\\THREE.DAT","now":{"size":30,)" + t +
            R"(,"moved_from":"<D>/OLD/THREE.DAT"})",
        R"({"change":"new","path":"<D>/NEW/TWO.DAT","dos":"D:\\NEW\\TWO.DAT","now":{"size":20,)" + t +
            R"(,"moved_from":"<D>/OLD/TWO.DAT"})",
    }));
    const std::vector<std::string> missing = lines("missing");
    ASSERT_EQ(missing.size(), 7u);
    EXPECT_EQ(missing[1], R"({"change":"missing","path":"<D>/OLD/ONE.DAT","dos":"D:\\OLD\\ONE.DAT","was":{"size":10,)" +
                              t + R"(,"moved_to":"<D>/NEW/ONE.DAT"})");
    for (const std::string& line : missing)
        EXPECT_EQ(line.find("moved_to") != std::string::npos, line.find(".BIN") == std::string::npos &&
                                                                   line.find(".LOG") == std::string::npos)
            << line;
    EXPECT_EQ(lines("folder_moved"),
              std::vector<std::string>{R"({"change":"folder_moved","from":"<D>/OLD","to":"<D>/NEW","files":3})"});
}

// With content hashes on both sides a move needs equal contents too: a file moved and rewritten
// in place (same size, time put back) is no move, and files of one size and time are told apart
// by their contents.
TEST_F(ChangeListRunTest, WithHashesMovesArePairedByContent) {
    commandOptions.hashOption = 1;
    const auto write = [&](const std::string& name, const char* bytes) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
        setTime(name, 736511400);
    };
    write("A/ONE.DAT", "one..");
    write("A/KEPT.DAT", "kept.");
    write("TWINS/X.BIN", "xxxxx");
    write("TWINS/Y.BIN", "yyyyy");
    scanYesterday();
    fs::remove(root / "A/ONE.DAT");
    write("B/ONE.DAT", "ONE..");
    fs::rename(root / "A/KEPT.DAT", root / "B/KEPT.DAT");
    fs::rename(root / "TWINS/X.BIN", root / "TWINS/Q.BIN");
    fs::rename(root / "TWINS/Y.BIN", root / "TWINS/P.BIN");
    runToday();
    std::vector<std::string> moves;
    for (const std::string& line : lines("missing")) {
        const size_t to = line.find(R"("moved_to":")");
        const size_t from = line.find(R"("path":")") + 8;
        if (to != std::string::npos)
            moves.push_back(line.substr(from, line.find('"', from) - from) + " -> " +
                            line.substr(to + 12, line.find('"', to + 12) - to - 12));
    }
    std::sort(moves.begin(), moves.end());
    EXPECT_EQ(moves, (std::vector<std::string>{"<D>/A/KEPT.DAT -> <D>/B/KEPT.DAT", "<D>/TWINS/X.BIN -> <D>/TWINS/Q.BIN",
                                               "<D>/TWINS/Y.BIN -> <D>/TWINS/P.BIN"}));
    commandOptions.hashOption = 0;
}

}  // namespace
